#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_install: real installers' archives.

A seed is what fuzz_install reads: one script byte (what the user does, see
the ScriptBits of fuzz_install.cpp), then the archive that the packer
appends behind the stub image and the stamp.  The archives come from the
recipes of the end-to-end cases (tests/e2e/installer.py), so they cover what
the installer meets in real use: stored, deflated (fixed, dynamic and stored
blocks) and encrypted entries, a licence with each directive a, v, d and f,
folder entries, the names the remap rules sort, names that try to leave the
destination, and a few kinds of damage.  The seeds are made at fuzz time and
never committed.

    make_install_seeds.py OUTPUT_FOLDER
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from installer import build_archive  # noqa: E402
from installer_layout import ARCHIVE_START, LAYOUT  # noqa: E402

REMAP, YES, YES_ALL, NO_ALL, PASSWORDS, QUIT, EXISTING, SIGNED, SLASHED = (
    0x01, 0x02, 0x04, 0x06, 0x08, 0x10, 0x20, 0x40, 0x80)

PROSE = ("Ce programme installe les fichiers de d\u00e9monstration. "
         "Lisez attentivement la licence avant de continuer. ") * 4


def varied_text(n, seed):
    """Text whose deflate stream needs dynamic codes."""
    rnd = random.Random(seed)
    words = ["fichier", "dossier", "installation", "licence", "donn\u00e9es", "r\u00e9pertoire", "a", "le"]
    return " ".join(rnd.choice(words) for _ in range(n))


def noise(n, seed):
    """Bytes zlib keeps as a stored block inside the deflate stream."""
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(n)).hex()


def licence(directive_line):
    return {"name": "!!licence.txt", "text": directive_line + "\r\n" + PROSE, "method": "deflated"}


SEEDS = {
    "stored": (0, [
        {"name": "a.txt", "text": "bonjour"},
        {"name": "docs/guide.txt", "text": "guide " * 20},
    ]),
    "deflated-fixed-dynamic-stored-blocks": (YES, [
        {"name": "a.txt", "text": "abc" * 200, "method": "deflated"},
        {"name": "docs/guide.txt", "text": varied_text(300, 1), "method": "deflated"},
        {"name": "bin/noise.bin", "hex": noise(200, 2), "method": "deflated"},
    ]),
    "licence-a": (0, [licence("a setup.exe"), {"name": "setup.exe", "text": "MZ"}]),
    "licence-v": (YES_ALL, [licence("v bin/outil.exe"), {"name": "bin/outil.exe", "text": "MZ"}]),
    "licence-d": (0, [licence("d cette ligne est cach\u00e9e"), {"name": "a.txt", "text": "x"}]),
    "licence-f": (0, [licence("f valeur|go.exe"), {"name": "go.exe", "text": "MZ"}]),
    "licence-in-folder": (0, [
        {"name": "docs/!!LICENCE.TXT", "text": "a lisez.exe\r\nTexte", "method": "stored"},
        {"name": "lisez.exe", "text": "MZ"},
    ]),
    "names-in-other-scripts": (EXISTING, [
        {"name_utf8": "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03c2.txt", "text": "el"},
        {"name_utf8": "\u03a3\u039f\u03a6\u0399\u0391/\u03a3.txt", "text": "EL"},
        {"name": "lodz.txt", "unicode_path": "\u0141\u00f3d\u017a.txt", "text": "pl"},
        {"name_utf8": "\u65e5\u672c/\U0001f642.txt", "text": "ja", "method": "deflated"},
        {"name": "\u00e9t\u00e9.txt", "text": "cp1252"},
    ]),
    "names-windows-folds": (YES, [
        {"name": "a.txt", "text": "first"},
        {"name": "A.TXT", "text": "second"},
        {"name_utf8": "\u0491/\uff41.txt", "text": "uk"},
        {"name_utf8": "\u0490/\uff21.TXT", "text": "UK"},
    ]),
    "encrypted": (PASSWORDS, [
        {"name": "s.txt", "text": "secret stored", "password": "secret"},
        {"name": "d.txt", "text": varied_text(80, 3), "method": "deflated", "password": "secret"},
        {"name": "t.txt", "text": "check byte from the time", "password": "secret", "flags": 8},
    ]),
    "encrypted-no-password": (0, [
        {"name": "a.txt", "text": "plain"},
        {"name": "s.txt", "text": "secret", "password": "secret"},
    ]),
    "folders": (0, [
        {"name": "empty/"},
        {"name": "x/y/"},
        {"name": "x\\z\\"},
        {"name": "x/y/f.txt", "text": "f"},
    ]),
    "remap": (REMAP, [
        {"name": "web/templates/a.htm", "text": "t"},
        {"name": "data/x.ozk", "text": "o"},
        {"name": "bin/Tool3rd.dll", "text": "d"},
        {"name": "data/y.OZK", "text": "O"},
    ]),
    "existing-kept": (EXISTING | NO_ALL, [
        {"name": "a.txt", "text": "new a"},
        {"name": "docs/guide.txt", "text": "new guide"},
        {"name": "!!licence.txt", "text": "d new\r\nlicence"},
    ]),
    "existing-replaced": (EXISTING | YES | PASSWORDS, [
        {"name": "a.txt", "text": "new a", "password": "secret"},
        {"name": "docs/guide.txt", "text": "new guide", "method": "deflated"},
    ]),
    "traversal": (SLASHED, [
        {"name": "../evil.txt", "text": "e"},
        {"name": "a/.. /b.txt", "text": "e"},
        {"name": "C:\\C:C:../evil.txt", "text": "e"},
        {"name": "nul.txt", "text": "e"},
        {"name": "ok.txt", "text": "k"},
    ]),
    "bomb": (0, [
        {"name": "zeros.bin", "size_zero": 2000000, "method": "deflated"},
    ]),
    "damaged-crc-method-descriptor": (YES, [
        {"name": "a.txt", "text": "a", "crc": 1},
        {"name": "b.txt", "text": "b", "method": 12},
        {"name": "c.txt", "text": "c", "descriptor": True},
    ]),
    "signature-00000050": (0, [
        {"name": "a.txt", "text": "a", "signature": LAYOUT["AlternateLocalHeaderSignature"]},
        {"name": "b.txt", "text": "b"},
    ]),
    "extra-field-and-nul-name": (0, [
        {"name": "a.txt", "text": "a", "extra_hex": "5554050001" + "00" * 4},
        {"name_hex": "6162630064", "text": "b"},
    ]),
    "quit": (QUIT, [licence("v auto.exe"), {"name": "auto.exe", "text": "MZ"}]),
    "signed": (SIGNED, [{"name": "a.txt", "text": "a"}]),
}


def signed(archive):
    """What follows the stamp in a signed installer: the archive, zeros up
    to a multiple of 8, then the certificate table, whose last word here is
    the stamp (fuzz_install takes it from there and makes the image's
    headers point at the table)."""
    end = ARCHIVE_START + len(archive)
    padding = (-end) % 8
    return archive + bytes(padding) + b"\x30" * 60 + struct.pack("<I", end)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (script, entries) in SEEDS.items():
        archive = build_archive({"entries": entries})
        if script & SIGNED:
            archive = signed(archive)
        with open(os.path.join(out, name), "wb") as h:
            h.write(bytes([script]) + archive)


if __name__ == "__main__":
    main()
