#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets, runs
# every test through CTest (the short fuzzing run of both fuzz targets
# included: fuzz_smoke).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j2
