#!/usr/bin/env python3
"""Pads the linked stub to the fixed image size that installers rely on.

usage: pad_image.py LINKED OUT SIZE

Fails, leaving no OUT, when the linked image is larger than SIZE or holds the
bytes 50 4B 03 04 (the walk would take them for an entry of the archive).
Prints the image's budget on every build: each section's bytes, what it
takes in the file (sections are whole 512-byte blocks there), the slack
inside its last block, and the room left under SIZE, so that a maintainer
sees what a change costs before the image stops linking.

The linker's checksum covers the image without the padding; the padded
image gets its own, as Windows computes it (the packer's SetPeChecksum,
tools/pack/PeChecksum.cpp, does the same for the images it writes; the
tests hold both to osslsigncode's figure).
"""

import os
import struct
import sys


def budget(image, size):
    """The lines of the budget table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<HH", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    headers = struct.unpack_from("<I", image, pe + 24 + 60)[0]
    lines = ["stub image budget (bytes): section, used, in the file, slack in its last block",
             "  %-8s %6d %6d %6d" % ("headers", headers, headers, 0)]
    for i in range(count):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        used, raw_size = struct.unpack_from("<I", image, at + 8)[0], struct.unpack_from("<I", image, at + 16)[0]
        if raw_size == 0:
            lines.append("  %-8s %6d %6s %6s (memory only)" % (name, used, "-", "-"))
        else:
            lines.append("  %-8s %6d %6d %6d" % (name, used, raw_size, raw_size - min(used, raw_size)))
    lines.append("  linked %d of %d: %d of room" % (len(image), size, size - len(image)))
    return lines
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
    for line in budget(image, size):
        print(line)


if __name__ == "__main__":
    main()
