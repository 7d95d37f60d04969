#!/usr/bin/env python3
"""Writes MainIcon: a closed parcel with a green arrow pointing into it.

The icon is drawn here from a few rectangles so that the image is our own
and its source is readable: 16x16 and 32x32, 4 bits per pixel with the
16-colour palette below, which keeps it under 1.5 KB in the stub.

usage: make_icon.py OUT.ico
"""

import struct
import sys

PALETTE = [
    (0, 0, 0),          # 0 outline
    (150, 96, 42),      # 1 cardboard, shade
    (204, 145, 78),     # 2 cardboard
    (232, 190, 125),    # 3 cardboard, light
    (236, 220, 170),    # 4 tape
    (30, 130, 40),      # 5 arrow, shade
    (70, 185, 70),      # 6 arrow
    (255, 255, 255),    # 7 white
] + [(0, 0, 0)] * 8
TRANSPARENT = -1


def draw(size):
    """Rows top to bottom of palette indices, TRANSPARENT for none."""
    s = size / 32.0
    px = [[TRANSPARENT] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y0 * s) + 1, int(y1 * s))):
            for x in range(int(x0 * s), max(int(x0 * s) + 1, int(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    # the parcel: front, lid, tape, outline
    rect(3, 14, 29, 30, 2)
    rect(3, 14, 8, 30, 1)
    rect(2, 11, 30, 15, 3)
    rect(14, 11, 18, 30, 4)
    rect(2, 11, 30, 12, 0)
    rect(2, 11, 3, 30, 0)
    rect(29, 11, 30, 30, 0)
    rect(2, 29, 30, 30, 0)
    rect(2, 15, 30, 16, 0)
    # the arrow: shaft and head, pointing down into the lid
    rect(12, 1, 20, 8, 6)
    rect(12, 1, 13, 8, 5)
    for i in range(7):
        rect(8 + i, 7 + i, 24 - i, 8 + i, 6 if i < 6 else 5)
    return px


def image(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor = bytearray()
    and_mask = bytearray()
    and_stride = ((size + 31) // 32) * 4
    for row in reversed(px):  # bottom-up
        line = bytearray()
        for x in range(0, size, 2):
            hi = max(row[x], 0)
            lo = max(row[x + 1], 0)
            line.append((hi << 4) | lo)
        while len(line) % 4:
            line.append(0)
        xor += line
        bits = bytearray(and_stride)
        for x in range(size):
            if row[x] == TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    return header + palette + bytes(xor) + bytes(and_mask)


def main():
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as h:
        h.write(out)


if __name__ == "__main__":
    main()
