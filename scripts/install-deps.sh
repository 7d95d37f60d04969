#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12; quiet and idempotent.
# Wine runs the real stub, the i686 image, in 32- and 64-bit prefixes: both
# Wine loaders are installed; where the kernel cannot run 32-bit code,
# scripts/wine32-loader.sh runs the 32-bit one under qemu-i386.  fonts-wine
# holds the fonts Wine draws window frames and caption buttons with
# (Marlett): without it the demo's pictures show letters for the buttons.
# python3-jsonschema and python3-yaml check the winget manifest against
# winget's schemas (packaging/winget).
# locales holds the sources localedef compiles the Wine cases' own Unix
# locales from (a Japanese run takes Wine's ANSI code page 932 from one).
set -euo pipefail
packages=(cmake cppcheck ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libdeflate-dev zlib1g-dev libz-mingw-w64-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 python3 zip unzip
          p7zip-full
          libarchive-tools wine wine64 wine32:i386 fonts-wine xvfb imagemagick osslsigncode openssl
          python3-jsonschema python3-yaml locales)
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
update=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  update=true
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || $update; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
