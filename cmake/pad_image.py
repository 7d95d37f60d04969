#!/usr/bin/env python3
"""Pads the linked stub to the fixed image size that installers rely on.

usage: pad_image.py LINKED OUT SIZE

Fails, leaving no OUT, when the linked image is larger than SIZE or holds the
bytes 50 4B 03 04 (the walk would take them for an entry of the archive).

The linker's checksum covers the image without the padding; the padded
image gets its own, as Windows computes it (the packer's SetPeChecksum,
tools/pack/PeChecksum.cpp, does the same for the images it writes; the
tests hold both to osslsigncode's figure).
"""

import os
import struct
import sys


def with_checksum(image):
    """The image with its PE checksum field set: its 16-bit words summed
    with end-around carry, the field counted as zero, plus its length."""
    field = struct.unpack_from("<I", image, 0x3C)[0] + 24 + 64
    image = image[:field] + bytes(4) + image[field + 4:]
    total = 0
    for (word,) in struct.iter_unpack("<H", image + bytes(len(image) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return image[:field] + struct.pack("<I", total + len(image)) + image[field + 4:]


def main():
    linked, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(linked, "rb") as h:
        image = h.read()
    if os.path.exists(out):
        os.remove(out)
    if len(image) > size:
        sys.exit("pad_image: %s is %d bytes, %d over the %d-byte image"
                 % (linked, len(image), len(image) - size, size))
    padded = with_checksum(image + bytes(size - len(image)))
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
