#!/usr/bin/env python3
"""Pads the linked stub to the fixed image size that installers rely on.

usage: pad_image.py LINKED OUT SIZE

Fails, leaving no OUT, when the linked image is larger than SIZE or holds the
bytes 50 4B 03 04 (the walk would take them for an entry of the archive).
"""

import os
import sys


def main():
    linked, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(linked, "rb") as h:
        image = h.read()
    if os.path.exists(out):
        os.remove(out)
    if len(image) > size:
        sys.exit("pad_image: %s is %d bytes, %d over the %d-byte image"
                 % (linked, len(image), len(image) - size, size))
    padded = image + bytes(size - len(image))
    if b"PK\x03\x04" in padded:
        sys.exit("pad_image: %s holds a local-header signature at %d"
                 % (linked, padded.index(b"PK\x03\x04")))
    with open(out, "wb") as h:
        h.write(padded)
    os.chmod(out, 0o755)
    print("stub image: %d bytes linked, %d of padding, %d in all"
          % (len(image), size - len(image), size))


if __name__ == "__main__":
    main()
