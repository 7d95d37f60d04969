#!/usr/bin/env python3
"""The case table of stub/platform/NameCase.h against Windows' own answer:
CaseFolds.exe, run under Wine, lists every letter of the BMP that the
ordinal comparison ignoring case takes for another, and each must be one
the table folds the same way, or one the table leaves out for the reason
scripts/name_case_table.py gives (its capital takes another number of
UTF-8 bytes); each letter the table folds that Windows does not must be one
of the table's stated exceptions.

    test_case_folds.py --build BUILD_WIN32 --prefix FOLDER
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import name_case_table  # noqa: E402
from wine_env import Wine, windows_path  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the i686 build folder (tests/wine/CaseFolds.exe)")
    parser.add_argument("--prefix", required=True)
    a = parser.parse_args()
    wine = Wine(a.prefix, 32)
    try:
        with tempfile.TemporaryDirectory() as scratch:
            listed = os.path.join(scratch, "folds.txt")
            wine.run([os.path.join(a.build, "tests", "wine", "CaseFolds.exe"), windows_path(listed)])
            with open(listed) as f:
                windows = {int(a, 16): int(b, 16) for a, b in (line.split() for line in f)}
    finally:
        wine.close()
    table = name_case_table.mapping()
    problems = []
    for letter, capital in sorted(windows.items()):
        if letter < 0x80:
            continue
        if table.get(letter) == capital:
            continue
        if letter not in table and len(chr(letter).encode()) != len(chr(capital).encode()):
            continue
        problems.append("U+%04X: Windows gives U+%04X, the table %s" % (
            letter, capital, "U+%04X" % table[letter] if letter in table else "nothing"))
    for letter, capital in sorted(table.items()):
        if letter not in windows and letter not in name_case_table.EXCEPTIONS:
            problems.append("U+%04X: the table gives U+%04X, Windows nothing" % (letter, capital))
    for p in problems:
        print(p)
    print("%d letters Windows folds, %d in the table, %d problems" % (len(windows), len(table), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
