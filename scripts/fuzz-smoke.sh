#!/usr/bin/env bash
# The short fuzz run of every submission: builds the libFuzzer targets
# (clang, build/fuzz), makes the seed corpus and runs each target for a
# fixed number of inputs with a fixed seed, so a failure reproduces.  Any
# crash, sanitizer report, broken invariant, hang or leak fails the run and
# leaves the input in build/fuzz/artifacts/.  fuzz/README.md says how to
# fuzz for longer.
#
#   FUZZ_RUNS=N   inputs per target (default 30000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-30000}
cmake -S . -B build/fuzz -G Ninja -DSFX_FUZZ=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
python3 fuzz/make_seeds.py build/fuzz/seeds
mkdir -p build/fuzz/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
status=0
build/fuzz/fuzz/fuzz_install -runs="$runs" -seed=1 -max_len=16384 -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=256 -dict=fuzz/install.dict \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 \
    "$scratch/corpus" build/fuzz/seeds >"$scratch/log" 2>&1 || status=$?
grep -E 'DONE|^stat::|^Done|ERROR|SUMMARY|invariant|Test unit' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$scratch/log"
  exit "$status"
fi
