#!/usr/bin/env bash
# A real stub image packed by sfx-pack, signed by osslsigncode with a
# throwaway self-signed certificate, installs through sfx-headless exactly
# like the unsigned installer; with one byte appended after the signature
# the stamp check refuses it.  With the signature removed again
# (osslsigncode remove-signature, which leaves the table's alignment behind)
# it installs as before, whatever the installer's size modulo 8.
#   signed_headless.sh SFX_PACK SFX_HEADLESS STUB.EXE
set -euo pipefail
pack=$1
headless=$2
stub=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/signed-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in/docs"
printf 'Bonjour\r\n' > "$work/in/docs/b.txt"
printf 'alpha' > "$work/in/a.txt"
"$pack" -o "$work/setup.exe" --stub "$stub" "$work/in" > /dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test Installateur' \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Installateur \
  -in "$work/setup.exe" -out "$work/signed.exe" > /dev/null
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" > /dev/null 2>&1 ||
  echo "note: osslsigncode verify did not accept the self-signed chain"

run() { # installer -> transcript; tree of C: in $work/C-<name>
  local name=$1
  mkdir -p "$work/C-$name" "$work/T-$name"
  "$headless" --drive "$work/C-$name" --temp "$work/T-$name" --dest 'C:\D' "$work/$name.exe"
}
unsigned=$(run setup)
signed=$(run signed)
[ "$signed" = "$unsigned" ] || { printf 'unsigned:\n%s\nsigned:\n%s\n' "$unsigned" "$signed"; exit 1; }
diff -r "$work/C-setup" "$work/C-signed"
grep -q '^box ' <<< "$signed" && { echo "signed installer shows a box:"; echo "$signed"; exit 1; }

cp "$work/signed.exe" "$work/appended.exe"
printf '\0' >> "$work/appended.exe"
status=0
appended=$(run appended) || status=$?
[ "$status" = 1 ] || { echo "appended installer: exit status $status, expected 1 (damaged)"; exit 1; }
texts="$(dirname "$0")/stub_texts.py"
grep -qxF "box $(python3 "$texts" TextErrorCaption) | $(python3 "$texts" TextStampMessage)" <<< "$appended" ||
  { echo "byte after the signature not refused:"; echo "$appended"; exit 1; }
[ -z "$(ls -A "$work/C-appended")" ] || { echo "appended installer wrote files"; exit 1; }
# The installer's size at every remainder modulo 8: one stored entry of 1
# to 8 bytes.  remove-signature leaves 0 to 7 zero bytes behind the stamp.
for n in 1 2 3 4 5 6 7 8; do
  mkdir -p "$work/in-$n"
  printf '%s' "$(head -c "$n" <<< 'qwertyui')" > "$work/in-$n/a.txt"
  "$pack" -o "$work/plain-$n.exe" --stub "$stub" "$work/in-$n" > /dev/null
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Installateur \
    -in "$work/plain-$n.exe" -out "$work/signed-$n.exe" > /dev/null
  osslsigncode remove-signature -in "$work/signed-$n.exe" -out "$work/removed-$n.exe" > /dev/null
  before=$(run "plain-$n")
  status=0
  after=$(run "removed-$n") || status=$?
  [ "$status" = 0 ] && [ "$after" = "$before" ] ||
    { echo "signature removed, $(stat -c %s "$work/plain-$n.exe") bytes before signing and" \
        "$(stat -c %s "$work/removed-$n.exe") after removal: exit status $status"; echo "$after"; exit 1; }
  diff -r "$work/C-plain-$n" "$work/C-removed-$n"
done
echo "2 passed, 0 failed"
