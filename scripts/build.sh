#!/usr/bin/env bash
# Configures and builds build/native (g++: tools, tests, benchmarks),
# build/win32 (MinGW-w64 i686: the stub that ships) and build/win64
# (MinGW-w64 x86_64: the same stub for Wine on machines that cannot run
# 32-bit code).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native
for arch in i686:win32 x86_64:win64; do
  cmake -S . -B "build/${arch#*:}" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-${arch%:*}.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "build/${arch#*:}"
done
