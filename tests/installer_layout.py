#!/usr/bin/env python3
"""The installer's layout figures for the Python helpers, read from the
header the stub and the packer are built with (stub/archive/SFXlayout.h), so
that a test, a benchmark or a seed maker never carries a copy of them.

    from installer_layout import LAYOUT
    LAYOUT["StubImageSize"]

or, from a shell script: python3 tests/installer_layout.py StubImageSize

The names are those of the header.  Importers put this folder (tests/) on
sys.path themselves.
"""
import math
import os
import re
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stub", "archive", "SFXlayout.h")

# "    Name = value," where value is a sum of products of numbers and names
# defined above.
_DEFINITION = re.compile(r"^\s*([A-Za-z]\w*)\s*=\s*([^,/]+?)\s*,?\s*(?:/\*.*)?$")


def _term(text, known, line):
    text = text.strip()
    if re.fullmatch(r"0[xX][0-9A-Fa-f]+|\d+", text):
        return int(text, 0)
    if text in known:
        return known[text]
    raise ValueError("%s: cannot read the figure in %r" % (HEADER, line))


def read_layout(path=HEADER):
    """Every "Name = value" of the header's enum, as integers."""
    known = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            found = _DEFINITION.match(line)
            if found:
                name, value = found.groups()
                known[name] = sum(math.prod(_term(f, known, line) for f in t.split("*")) for t in value.split("+"))
    return known


LAYOUT = read_layout()
IMAGE_SIZE = LAYOUT["StubImageSize"]
ARCHIVE_START = LAYOUT["ArchiveStartOffset"]

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in LAYOUT:
        sys.exit("usage: installer_layout.py NAME (one of: %s)" % ", ".join(sorted(LAYOUT)))
    print(LAYOUT[sys.argv[1]])
