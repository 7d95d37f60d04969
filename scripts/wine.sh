#!/usr/bin/env bash
# Starts a Windows program under Wine with the loader that fits it.  Every
# Wine start of the tests, the scripts and the demo goes through here, never
# through the system `wine`: that one runs Wine's 32-bit loader first, an
# i386 Linux program, which fails with "Exec format error" where the kernel
# cannot run 32-bit code (IA-32 emulation switched off).
#
#   scripts/wine.sh [--bits 32|64] PROGRAM [ARGS...]   start PROGRAM
#   scripts/wine.sh --server [ARGS...]                 the matching wineserver
#
# A 64-bit program starts with wine64, a 32-bit one with the 32-bit loader.
# Without --bits the program's own PE header decides; a program Wine
# provides itself (wineboot, reg, ...) follows WINEARCH (win32: 32, else 64).
# Both loaders come from one folder, since a 64-bit Wine starts a 32-bit
# program with the loader beside it: /usr/lib/wine where 32-bit code runs
# natively, else build/wine32/lib/wine, where scripts/wine32-loader.sh runs
# the 32-bit loader under qemu-i386.  SFX_WINE32_EMULATED=1 takes the
# emulated folder even where 32-bit code runs natively.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
system=/usr/lib/wine
emulated=$here/../build/wine32/lib/wine

loader_folder() {
  if [ "${SFX_WINE32_EMULATED:-}" != 1 ] && "$system/wine" --version >/dev/null 2>&1; then
    echo "$system"
  elif [ -x "$emulated/wine" ]; then
    (cd "$emulated" && pwd)
  else
    echo "wine.sh: this machine cannot run 32-bit code and $emulated is missing (run scripts/wine32-loader.sh)" >&2
    return 1
  fi
}

# 64 or 32 from the machine field of a PE image; nothing when it is not one.
pe_bits() {
  local pe machine
  [ -f "$1" ] || return 0
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$pe" ] || return 0
  [ "$(od -An -c -j"$pe" -N4 "$1" 2>/dev/null | tr -d ' ')" = 'PE\0\0' ] || return 0
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
  case $machine in
    8664 | aa64) echo 64 ;;
    *) echo 32 ;;
  esac
}

if [ "${1:-}" = --server ]; then
  shift
  folder=$(loader_folder)
  exec "$folder/wineserver" "$@"
fi
bits=
if [ "${1:-}" = --bits ]; then
  bits=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: wine.sh [--bits 32|64] PROGRAM [ARGS...] | --server [ARGS...]" >&2; exit 2; }
[ -n "$bits" ] || bits=$(pe_bits "$1")
if [ -z "$bits" ]; then
  bits=64
  [ "${WINEARCH:-}" = win32 ] && bits=32
fi
folder=$(loader_folder)
case $bits in
  32) exec "$folder/wine" "$@" ;;
  64) exec "$folder/wine64" "$@" ;;
  *) echo "wine.sh: --bits takes 32 or 64, not $bits" >&2; exit 2 ;;
esac
