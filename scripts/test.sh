#!/usr/bin/env bash
# The test command: installs what is missing, builds every target, runs
# every test through CTest (the short fuzzing run of both fuzz targets
# included: fuzz_smoke).  Where the kernel cannot run 32-bit code, Wine's
# 32-bit loader is set up to run under qemu-i386 first (build/wine32).
#
#   scripts/test.sh [--without-32bit]
#
# --without-32bit (or SFX_WITHOUT_32BIT=1) runs the suite as a machine whose
# kernel cannot run 32-bit code would, also where it can: the emulated
# loader is used (SFX_WINE32_EMULATED=1) and a `wine` that fails as the
# system one fails there comes first on the PATH, so a test that starts the
# system `wine` instead of scripts/wine.sh fails here too.
set -euo pipefail
cd "$(dirname "$0")/.."
for option in "$@"; do
  case $option in
    --without-32bit) SFX_WITHOUT_32BIT=1 ;;
    *) echo "test.sh: unknown option $option (usage: scripts/test.sh [--without-32bit])" >&2; exit 2 ;;
  esac
done
if [ "${SFX_WITHOUT_32BIT:-}" = 1 ]; then
  export SFX_WINE32_EMULATED=1
  mkdir -p build/without-32bit
  for name in wine wine-stable; do
    cat >"build/without-32bit/$name" <<'FAIL'
#!/bin/sh
echo "$0: cannot execute binary file: Exec format error (this run stands for a machine without 32-bit execution: start Wine through scripts/wine.sh)" >&2
exit 126
FAIL
    chmod +x "build/without-32bit/$name"
  done
  export PATH="$PWD/build/without-32bit:$PATH"
  echo "test.sh: running as a machine that cannot run 32-bit code (emulated loader, failing system wine)"
fi
bash scripts/install-deps.sh
bash scripts/wine32-loader.sh
bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j2
