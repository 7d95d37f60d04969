#!/usr/bin/env bash
# The test command: installs what is missing, builds every target, runs
# every test through CTest (the short fuzzing run of both fuzz targets
# included: fuzz_smoke).  Where the kernel cannot run 32-bit code, Wine's
# 32-bit loader is set up to run under qemu-i386 first (build/wine32).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/wine32-loader.sh
bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j2
