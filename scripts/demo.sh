#!/usr/bin/env bash
# The main job: packs examples/ into an installer with the stub that ships
# (build/win32/stub.exe, i686) and installs it under Wine (a 64-bit prefix,
# as on 64-bit Windows) on a virtual display, pressing "&Installer", then
# shows the installed tree; saves pictures of the main dialog and of both
# prompts to build/demo/, and one more of the main dialog with the display
# at 150 %.  Where the kernel cannot run 32-bit code, Wine's
# 32-bit loader runs under qemu-i386 (scripts/wine32-loader.sh).
#
# The README's pictures in docs/ are refreshed only on purpose, by copying:
#   cp build/demo/screenshot-*.png docs/
set -euo pipefail
cd "$(dirname "$0")/.."
echo "--- installing the packages the demo needs, if any are missing"
bash scripts/install-deps.sh
bash scripts/wine32-loader.sh
echo "--- building (several minutes the first time, seconds after)"
bash scripts/build.sh >/dev/null
out=build/demo
rm -rf "$out" && mkdir -p "$out"
echo "--- packing examples/ with build/win32/stub.exe"
build/native/sfx-pack -o "$out/setup.exe" --stub build/win32/stub.exe examples
echo "--- packing examples/ as a publisher's English installer: its folder, title, names and icon"
python3 stub/resources/make_icon.py "$out/acme.ico" --publisher
build/native/sfx-pack -o "$out/acme-setup.exe" --stub build/win32/stub.exe examples \
  --language en --destination '\Acme Outils\' --title "Acme Outils 2.1" --icon "$out/acme.ico" \
  --product "Acme Outils" --company "Acme SA" --product-version 2.1.0 --copyright "© 2027 Acme SA"
python3 scripts/demo_wine.py build/win32 "$out/setup.exe" "$out" "$out" "$out/acme-setup.exe"
