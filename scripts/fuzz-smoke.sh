#!/usr/bin/env bash
# Builds the Inflater's libFuzzer target with clang (build/fuzz) and runs
# it for a fixed number of inputs from generated seeds: a short check that
# the sanitizers and the zlib oracle stay quiet.  FUZZ_RUNS overrides the
# number of inputs; fuzz/README.md says how to fuzz for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-200000}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz --target fuzz_inflate
seeds=build/fuzz/seeds
corpus=build/fuzz/corpus-smoke
rm -rf "$corpus"
mkdir -p "$corpus"
python3 fuzz/make_seeds.py "$seeds"
build/fuzz/fuzz/fuzz_inflate -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$corpus" "$seeds" fuzz/regressions
