#!/usr/bin/env bash
# sfx-headless on an archive made by Info-ZIP zip -P (descriptors dropped):
# one --password, one prompt, the same bytes as unzip -P; and an installer
# whose licence starts with v: installs without --dest, prints its quoted
# run line.
#   headless_cli_crypt.sh SFX_HEADLESS FIXTURE_DIR
set -euo pipefail
headless=$1
fixtures=$2
password=alpha-7Qx
work=$(mktemp -d "${TMPDIR:-/tmp}/cli-crypt-XXXXXX")
trap 'rm -rf "$work"' EXIT

for name in zip-stored zip-deflated; do
  mkdir -p "$work/$name/C"
  "$headless" --drive "$work/$name/C" --temp "$work/$name" --dest 'C:\out' --password "$password" \
    "$fixtures/$name.exe" > "$work/$name/transcript"
  prompts=$(grep -c '^prompt PASSWD$' "$work/$name/transcript" || true)
  [ "$prompts" = 1 ] || { echo "$name: $prompts prompts"; cat "$work/$name/transcript"; exit 1; }
  if grep -q -e "$password" -e '^box ' "$work/$name/transcript"; then
    echo "$name: password or message box in the transcript"; exit 1
  fi
  unzip -q -P "$password" "$fixtures/zip/$name.zip" -d "$work/$name/unzip"
  diff -r "$work/$name/unzip" "$work/$name/C/out"
done

mkdir -p "$work/v/C"
"$headless" --drive "$work/v/C" --temp "$work/v" --quit "$fixtures/licence-v.exe" > "$work/v/transcript"
expected='run "C:\Program Files\qz\bin/Setup.EXE" /INIT /SELF=S:\licence-v.exe /AFF= | C:\Program Files\qz\'
grep -qxF "$expected" "$work/v/transcript" || { echo "no quoted run line"; cat "$work/v/transcript"; exit 1; }
cmp -s <(printf 'MZ programme') "$work/v/C/Program Files/qz/bin/setup.exe"
echo ok
