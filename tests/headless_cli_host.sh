#!/usr/bin/env bash
# sfx-headless as a script sees it: an installer that cannot be opened
# shows its box and fails with status 1; and the scratch folders a run
# makes for the folders it was not given are gone when the tool ends, so
# runs leave nothing in the temporary folder, also when SIGTERM or SIGINT
# ends it halfway through an installation.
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

# Stopped while it writes: the signal still ends it, and its scratch
# folders go with it.  (Python starts it: a shell's background job would
# ignore SIGINT.)
python3 - "$e2e" "$headless" "$work" <<'PY'
import os, signal, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from installer import build_installer
headless, work = sys.argv[2], sys.argv[3]
big = os.path.join(work, "big.exe")
with open(big, "wb") as h:
    h.write(build_installer({"entries": [{"name": "f%02d.bin" % i, "size_zero": 32 << 20, "method": "deflated"}
                                          for i in range(8)]}))
for sig in (signal.SIGTERM, signal.SIGINT):
    tmp = os.path.join(work, "tmp-" + sig.name)
    os.mkdir(tmp)
    run = subprocess.Popen([headless, "--dest", "C:\\out", big], env=dict(os.environ, TMPDIR=tmp),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Once the first entry is being written.
    deadline = time.time() + 60
    while time.time() < deadline and run.poll() is None:
        if any(n.endswith(".tmp") or n.endswith(".bin") for _, _, names in os.walk(tmp) for n in names):
            break
        time.sleep(0.02)
    if run.poll() is not None:
        sys.exit("%s: the run ended (status %s) before it could be stopped" % (sig.name, run.returncode))
    run.send_signal(sig)
    status = run.wait(timeout=60)
    if status != -sig:
        sys.exit("%s: status %s, expected the signal's; %s" % (sig.name, status, run.stderr.read().decode()[-2000:]))
    left = os.listdir(tmp)
    if left:
        sys.exit("%s: left in the temporary folder: %s" % (sig.name, left))
PY
echo "ok"
