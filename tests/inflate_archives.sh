#!/usr/bin/env bash
# End to end: installers whose archives were deflated by sfx-pack, Info-ZIP
# zip -9, 7-Zip (7z a -tzip) and Python's zipfile install, through the
# headless front end, files byte-identical to what unzip extracts.  One more
# archive by 7-Zip is encrypted (traditional ZIP encryption), so that the
# Inflater also reads bytes decrypted as the input buffer fills.
#
# usage: inflate_archives.sh SFX_HEADLESS SFX_PACK
set -euo pipefail
headless=$1
pack=$2
image_size=$(python3 "$(dirname "$0")/installer_layout.py" StubImageSize)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Files of several kinds, most over one 32 KiB window.
mkdir -p src/sous-dossier
cat /usr/share/common-licenses/* > src/licences.txt
python3 - <<'PY'
import random
rng = random.Random(3)
open("src/hasard.bin", "wb").write(bytes(rng.randrange(256) for _ in range(100000)))
open("src/zeros.bin", "wb").write(bytes(70000))
runs = b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 3000) for _ in range(200))
open("src/sous-dossier/plages.bin", "wb").write(runs)
open("src/vide.txt", "wb").write(b"")
open("src/petit.txt", "wb").write(b"Bonjour\r\n")
PY
head -c 400000 "$(command -v cmake || command -v bash)" > src/sous-dossier/programme.bin

# The stub image is not run by the headless front end: any bytes of the
# image's size do.
head -c "$image_size" /dev/zero > stub.img
(cd src && zip -q -9 -r ../zip9.zip .)
(cd src && 7z a -tzip ../sevenzip.zip . > /dev/null)
(cd src && 7z a -tzip -psecret -mem=ZipCrypto ../encrypted.zip . > /dev/null)
python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile("python.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for root, dirs, files in os.walk("src"):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(root, f)
            z.write(path, os.path.relpath(path, "src"))
PY
for a in zip9 sevenzip python encrypted; do
  python3 - "$a" <<'PY'
import struct, sys
name = sys.argv[1]
stub = open("stub.img", "rb").read()
archive = open(name + ".zip", "rb").read()
size = len(stub) + 8 + len(archive)
open(name + ".exe", "wb").write(stub + struct.pack("<I", size) + bytes(4) + archive)
PY
done
"$pack" -o sfxpack.exe --stub stub.img src > /dev/null 2>&1

crc_message=$(python3 "$(dirname "$0")/stub_texts.py" TextCrcMessage)
status=0
for a in sfxpack zip9 sevenzip python encrypted; do
  mkdir -p "out-$a" "tmp-$a" "ref-$a"
  (cd "ref-$a" && unzip -q -P secret "../$a.exe" 2> /dev/null || true)
  "$headless" --drive "out-$a" --temp "tmp-$a" --dest 'C:\inst' --password secret "$a.exe" > "log-$a.txt"
  if grep -qF "$crc_message" "log-$a.txt"; then
    echo "$a: the installer reported a CRC error"; status=1
  fi
  if ! diff -r "ref-$a" "out-$a/inst" > /dev/null; then
    echo "$a: installed files differ from unzip's"; diff -rq "ref-$a" "out-$a/inst" || true; status=1
  fi
  # The archive must really have deflated entries for this to mean anything.
  listing=$(unzip -v "$a.exe" 2> /dev/null || true)
  if ! grep -q Defl <<< "$listing"; then
    echo "$a: no deflated entry in the archive"; status=1
  fi
done
if ! grep -q "prompt PASSWD" log-encrypted.txt; then
  echo "encrypted: no password was asked for"; status=1
fi
exit $status
