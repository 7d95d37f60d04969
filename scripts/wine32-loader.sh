#!/usr/bin/env bash
# Makes Wine's 32-bit loader usable on machines whose kernel cannot run
# 32-bit code, so that the Wine tests and the demo run the i686 stub that
# ships.  Where 32-bit code runs natively this does nothing, and Wine's own
# loader is used.  Elsewhere it lays out build/wine32, a copy of the folder
# layout of /usr/lib/wine in which the 32-bit loader runs under QEMU's
# user-mode emulator:
#
#   build/wine32/bin/qemu-i386                 static, from Debian's qemu-user
#   build/wine32/lib/wine/wine                 wrapper: qemu-i386 -0 wine wine-i386 ARGS
#   build/wine32/lib/wine/wine-i386            a copy of /usr/lib/wine/wine
#   build/wine32/lib/wine/wine64, wineserver   beside them, as in /usr/lib/wine
#   build/wine32/lib/{i386,x86_64}-linux-gnu/wine, share/wine  links to the system's
#
# Wine finds its libraries, its data and the loader of every process it
# starts relative to the real path of the running loader, under the name it
# was started as (WINELOADER is not read), so the folder must look like
# /usr/lib/wine and wine64 must be a copy, not a link: a 64-bit Wine starting
# a 32-bit program then reaches the wrapper beside it.  binfmt_misc is not
# used and the machine's apt sources are not changed: qemu-user (10.0 or
# later; bookworm's 7.2 takes minutes to boot a prefix and its desktop
# process crashes) is fetched from bookworm-backports through a source list
# of our own.
#
# SFX_WINE32_EMULATED=1 lays out and uses the emulated loader even where
# 32-bit code runs natively (to check the emulated path on such a machine).
# Idempotent: qemu-i386 is fetched once, the folder laid out again only when
# the installed loaders have changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/wine32
system=/usr/lib/wine

if [ "${SFX_WINE32_EMULATED:-}" != 1 ] && "$system/wine" --version >/dev/null 2>&1; then
  exit 0
fi
for needed in "$system/wine" "$system/wine64" "$system/wineserver"; do
  [ -x "$needed" ] || { echo "wine32-loader: $needed is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done

qemu=$root/bin/qemu-i386
qemu_major() {
  [ -x "$qemu" ] || return 0
  "$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p'
}

# The address of the Debian archive that the machine already uses for
# bookworm, from either form of apt source file.
debian_archive() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '{ sub(/\[[^]]*\]/, "") } $1 == "deb" && $3 == "bookworm" { print $2; exit }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # One stanza a record; the stanza that names the bookworm suite.
    awk 'BEGIN { RS = "" }
         /(^|\n)Suites:([^\n]*[ \t])?bookworm([ \t]|\n|$)/ && !/(^|\n)Enabled: *no/ {
           if (match($0, /(^|\n)URIs:[ \t]*[^ \t\n]+/)) {
             uri = substr($0, RSTART, RLENGTH); sub(/^\n?URIs:[ \t]*/, "", uri); print uri; exit
           }
         }' "$f"
  done
}

fetch_qemu() {
  local archive apt arch deb
  archive=$(debian_archive | head -n 1)
  if [ -z "$archive" ]; then
    echo "wine32-loader: no Debian bookworm archive in the machine's apt sources" >&2
    exit 1
  fi
  echo "wine32-loader: this machine cannot run 32-bit code; fetching qemu-user from bookworm-backports ..."
  apt=$root/apt
  rm -rf "$apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
  arch=$(dpkg --print-architecture)
  echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive bookworm-backports main" \
    >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  apt-get "${options[@]}" update -qq
  (cd "$apt/download" && apt-get "${options[@]}" download -qq qemu-user >/dev/null)
  deb=$(ls "$apt/download"/qemu-user_*.deb)
  dpkg-deb -x "$deb" "$apt/unpacked"
  mkdir -p "$root/bin"
  cp "$apt/unpacked/usr/bin/qemu-i386" "$qemu.new"
  mv "$qemu.new" "$qemu"
  rm -rf "$apt"
}

major=$(qemu_major)
if [ -z "$major" ] || [ "$major" -lt 10 ]; then
  fetch_qemu
  major=$(qemu_major)
  if [ -z "$major" ] || [ "$major" -lt 10 ]; then
    echo "wine32-loader: $qemu is not qemu-i386 10.0 or later" >&2
    exit 1
  fi
fi

# The loader folder, laid out beside the old one and swapped in whole; kept
# while its copies match the installed loaders, so that a run using it is
# not disturbed.
laid=$root/lib/wine
if cmp -s "$system/wine" "$laid/wine-i386" && cmp -s "$system/wine64" "$laid/wine64" && [ -x "$laid/wine" ] &&
   [ -e "$laid/wineserver" ] && [ -d "$root/lib/i386-linux-gnu/wine/" ] &&
   [ -d "$root/lib/x86_64-linux-gnu/wine/" ] && [ -d "$root/share/wine/" ]; then
  exit 0
fi
new=$root/lib.new
rm -rf "$new" "$root/share.new"
mkdir -p "$new/wine" "$new/i386-linux-gnu" "$new/x86_64-linux-gnu" "$root/share.new"
cp "$system/wine" "$new/wine/wine-i386"
cp "$system/wine64" "$new/wine/wine64"
ln -s "$system/wineserver" "$new/wine/wineserver"
cat >"$new/wine/wine" <<'EOF'
#!/bin/sh
# Wine's 32-bit loader under QEMU's user-mode emulator; argv[0] stays "wine",
# the name Wine starts its further processes with.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../../bin/qemu-i386" -0 wine "$here/wine-i386" "$@"
EOF
chmod +x "$new/wine/wine"
ln -s /usr/lib/i386-linux-gnu/wine "$new/i386-linux-gnu/wine"
ln -s /usr/lib/x86_64-linux-gnu/wine "$new/x86_64-linux-gnu/wine"
ln -s /usr/share/wine "$root/share.new/wine"
rm -rf "$root/lib" "$root/share"
mv "$new" "$root/lib"
mv "$root/share.new" "$root/share"
echo "wine32-loader: Wine's 32-bit loader runs under $("$qemu" --version | head -n 1) ($root/lib/wine/wine)"
