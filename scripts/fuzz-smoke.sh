#!/usr/bin/env bash
# The short fuzz run of every submission: builds the libFuzzer targets with
# clang (build/fuzz), writes their seeds and runs each for a fixed number of
# inputs with a fixed seed, so that a failure reproduces: fuzz_inflate (the
# sanitizers and the zlib oracle stay quiet) and fuzz_install (the whole
# installation keeps its invariants).  A failing input is left in
# build/fuzz/.  FUZZ_RUNS and FUZZ_INSTALL_RUNS override the numbers of
# inputs; fuzz/README.md says how to fuzz for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-200000}
install_runs=${FUZZ_INSTALL_RUNS:-30000}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz --target fuzz_inflate fuzz_install

seeds=build/fuzz/seeds
corpus=build/fuzz/corpus-smoke
rm -rf "$corpus"
mkdir -p "$corpus"
python3 fuzz/make_seeds.py "$seeds"
build/fuzz/fuzz/fuzz_inflate -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$corpus" "$seeds" fuzz/regressions

seeds=build/fuzz/seeds-install
corpus=build/fuzz/corpus-smoke-install
rm -rf "$corpus"
mkdir -p "$corpus"
python3 fuzz/make_install_seeds.py "$seeds"
ASAN_OPTIONS=quarantine_size_mb=16 build/fuzz/fuzz/fuzz_install -runs="$install_runs" -seed=1 -max_len=16384 -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=256 -dict=fuzz/install.dict -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$corpus" "$seeds" fuzz/regressions
