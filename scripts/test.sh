#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets, runs
# every test through CTest, then a short fuzzing run of the Inflater.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build/native --output-on-failure -j2
bash scripts/fuzz-smoke.sh
