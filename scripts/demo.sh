#!/usr/bin/env bash
# The main job: packs examples/ into an installer with the real stub and
# installs it under Wine on a virtual display, pressing "&Installer", then
# shows the installed tree; saves pictures of the main dialog and of both
# prompts to docs/.  Wine runs the shipped 32-bit stub where this machine
# runs 32-bit code, else the 64-bit build of the same sources.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
out=build/demo
rm -rf "$out" && mkdir -p "$out"
build=build/win64
if python3 -c 'import sys; sys.path.insert(0, "tests/wine"); import wine_env; sys.exit(0 if wine_env.can_run_32bit() else 1)'; then
  build=build/win32
fi
echo "--- packing examples/ with $build/stub.exe"
build/native/sfx-pack -o "$out/setup.exe" --stub "$build/stub.exe" examples
python3 scripts/demo_wine.py "$build" "$out/setup.exe" "$out" docs
