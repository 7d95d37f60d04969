#!/usr/bin/env bash
# Configures and builds build/native (g++: tools, tests, benchmarks),
# build/win32 (MinGW-w64 i686: the stub that ships, and the Win32 helpers of
# the Wine tests) and build/win64 (MinGW-w64 x86_64, for Windows builds of
# the tools; it builds no stub: the i686 image runs on 64-bit Windows too).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native
for arch in i686:win32 x86_64:win64; do
  cmake -S . -B "build/${arch#*:}" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-${arch%:*}.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "build/${arch#*:}"
done
