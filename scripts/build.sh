#!/usr/bin/env bash
# Configures and builds build/win32 (MinGW-w64 i686: the stub that ships,
# and the Win32 helpers of the Wine tests), then build/native (g++: tools,
# tests, benchmarks; sfx-pack carries the stub image just built), then
# build/win64 (MinGW-w64 x86_64: sfx-pack.exe for publishers on Windows, with
# the same stub image built in; no stub: the i686 image runs on 64-bit
# Windows too).
set -euo pipefail
cd "$(dirname "$0")/.."
configure_windows() {
  cmake -S . -B "build/$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$1.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
}
configure_windows i686 win32
cmake --build build/win32
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native
configure_windows x86_64 win64
cmake --build build/win64
