#!/usr/bin/env bash
# Static analysis of the installer's sources and the tools with cppcheck:
# warnings, portability and performance findings fail the run.
# cppcheck-suppressions.txt (cppcheck takes no comments there) lists the
# findings that were read and judged wrong:
# - uninitvar in SFXinflt.cpp: BuildHuffmanTable places exactly count[k]
#   symbols of each length k, and its sorting pass wrote exactly that many
#   into sorted[], so no slot it reads is unset.
set -euo pipefail
cd "$(dirname "$0")/.."
exec cppcheck --quiet --enable=warning,performance,portability --std=c++17 --inline-suppr \
  --suppressions-list=scripts/cppcheck-suppressions.txt --error-exitcode=1 -j2 stub tools
