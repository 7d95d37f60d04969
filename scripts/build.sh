#!/usr/bin/env bash
# Configures and builds build/native (g++: tools, tests, benchmarks), which
# drives the Windows builds as steps of its own (cmake/WindowsBuilds.cmake):
# build/win32 (MinGW-w64 i686: the stub that ships, and the Win32 helpers of
# the Wine tests) before sfx-pack, which carries the stub image just built,
# and build/win64 (MinGW-w64 x86_64: sfx-pack.exe for publishers on Windows,
# with the same stub image built in; no stub: the i686 image runs on 64-bit
# Windows too).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native
