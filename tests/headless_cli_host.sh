#!/usr/bin/env bash
# sfx-headless as a script sees it: an installer that cannot be opened
# shows its box and fails with status 1; and the scratch folders a run
# makes for the folders it was not given are gone when the tool ends, so
# runs leave nothing in the temporary folder.
#   headless_cli_host.sh SFX_HEADLESS E2E_FOLDER
set -euo pipefail
headless=$1
e2e=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/cli-host-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/C" "$work/folder.exe"
python3 - "$e2e" "$work/setup.exe" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from installer import build_installer
open(sys.argv[2], "wb").write(build_installer({"entries": [{"name": "a.txt", "text": "A"}]}))
PY

fail() { echo "$*"; exit 1; }
texts="$(dirname "$0")/stub_texts.py"
open_caption=$(python3 "$texts" TextOpenCaption)
extraction=$(python3 "$texts" TextExtractionStatus)

for installer in missing.exe folder.exe; do
  status=0
  out=$(TMPDIR="$work/tmp" "$headless" --quit "$work/$installer") || status=$?
  [ "$status" = 1 ] || fail "$installer: exit status $status, expected 1"
  [ "$out" = "box $open_caption | S:\\$installer" ] || fail "$installer: transcript: $out"
done

# No folder given, then only the drive: both install, and leave nothing.
TMPDIR="$work/tmp" "$headless" --dest 'C:\out' "$work/setup.exe" > "$work/t1"
TMPDIR="$work/tmp" "$headless" --drive "$work/C" --dest 'C:\out' "$work/setup.exe" > "$work/t2"
grep -qxF "status ${extraction}C:\\out\\a.txt" "$work/t1" || fail "no installation: $(cat "$work/t1")"
[ "$(cat "$work/C/out/a.txt")" = A ] || fail "a.txt not installed under --drive"
left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "left in the temporary folder: $left"
echo "ok"
