#!/usr/bin/env bash
# The main job: packs examples/ into an installer and installs it with the
# headless front end into a fresh folder, printing the transcript and the
# installed tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
out=build/demo
rm -rf "$out" && mkdir -p "$out/C" "$out/Temp"
stub=build/win32/stub.exe
if [ ! -f "$stub" ]; then
  # No Windows image yet: a zero-filled image of the stub's size stands in.
  stub=$out/zero-image.bin
  head -c 34816 /dev/zero > "$stub"
fi
build/native/sfx-pack -o "$out/setup.exe" --stub "$stub" examples
echo "--- transcript"
build/native/sfx-headless --drive "$out/C" --temp "$out/Temp" --dest 'C:\Program Files\Demo' "$out/setup.exe"
echo "--- installed tree (C: is $out/C)"
(cd "$out/C" && find . -type f | sort | while read -r f; do printf '%8d  %s\n' "$(stat -c %s "$f")" "$f"; done)
