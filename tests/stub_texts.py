"""The stub's texts, read from their one home (stub/support/SFXtexts.h), for
the Python test helpers, the Wine runner and the demo.

TEXTS maps each name (TextStampMessage...) to the text as Unicode; the stub
shows it in Windows-1252, which BYTES gives."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stub", "support", "SFXtexts.h")


def _literal_bytes(body):
    """The bytes of a run of adjacent C string literals."""
    out = bytearray()
    for literal in re.findall(r'"((?:\\.|[^"\\])*)"', body):
        i = 0
        while i < len(literal):
            c = literal[i]
            if c != "\\":
                out += c.encode("ascii")
                i += 1
                continue
            nxt = literal[i + 1]
            if nxt == "x":
                m = re.match(r"[0-9A-Fa-f]+", literal[i + 2:])
                out.append(int(m.group(0), 16) & 0xFF)
                i += 2 + len(m.group(0))
            else:
                out += {"n": b"\n", "t": b"\t", "\\": b"\\", '"': b'"', "'": b"'"}[nxt]
                i += 2
    return bytes(out)


def _read():
    found = {}
    with open(HEADER, encoding="ascii") as f:
        source = re.sub(r"\\\n", " ", f.read())  # a #define continued on the next line is one line
    for line in source.splitlines():
        m = re.match(r"#define\s+(Text\w+)\s+(\".*\")\s*$", line)
        if m:
            found[m.group(1)] = _literal_bytes(m.group(2))
    return found


BYTES = _read()
TEXTS = {name: raw.decode("cp1252") for name, raw in BYTES.items()}


def text(name):
    return TEXTS[name]


def dialog_label(name):
    """A control's label as its window shows it: the '&' of its access key dropped."""
    return TEXTS[name].replace("&", "")


if __name__ == "__main__":
    import sys
    # stub_texts.py NAME: the text, in UTF-8, for shell scripts; no name: all.
    if len(sys.argv) > 1:
        print(TEXTS[sys.argv[1]])
    else:
        for name, value in sorted(TEXTS.items()):
            print("%s = %r" % (name, value))
