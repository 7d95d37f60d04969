#!/usr/bin/env bash
# The Windows build of the packer under Wine: packs a copy of examples/ with
# its built-in stub image, checks the installer with its own --test and with
# the Linux packer's, and keeps the output out of an input folder (file
# identity on Windows comes from another call than on Linux).
#   windows_packer.sh SFX_PACK_EXE LINUX_SFX_PACK EXAMPLES_DIR
# Wine starts through the project's helper, which gives this 64-bit program
# wine64 (the system `wine` would first try the 32-bit loader).
set -euo pipefail
wine=$(realpath "$(dirname "$0")/../../scripts/wine.sh")
exe=$(realpath "$1") native=$(realpath "$2") examples=$(realpath "$3")
work=$(mktemp -d /tmp/sfx-windows-packer.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# The prefix's wineserver lingers after the last program; it must be gone
# before the prefix can be removed.
trap 'timeout 60 "$wine" --server -w 2>/dev/null; rm -rf "$work" 2>/dev/null || true' EXIT
cd "$work"
cp -r "$examples" produit
timeout 300 "$wine" "$exe" -o setup.exe produit
timeout 120 "$wine" "$exe" --test setup.exe | grep -q 'entries verified'
"$native" --test setup.exe | grep -q 'entries verified'
if timeout 120 "$wine" "$exe" -o produit/setup.exe produit 2>err.txt; then
  echo "the Windows packer wrote its output into its input folder" >&2
  exit 1
fi
grep -q 'lies inside the input folder' err.txt
test ! -e produit/setup.exe
echo "Windows packer: packed, tested and refused as expected"
