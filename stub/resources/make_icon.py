#!/usr/bin/env python3
"""Writes MainIcon: a closed parcel with a green arrow pointing into it.

The icon is drawn here from a few rectangles so that the image is our own
and its source is readable.  It carries the sizes Windows asks for at 100,
150 and 200 % (the caption's small icon 16, 24, 32; the large one 32, 48,
64), so that no size is stretched from another and blurred.  Every size is
a PNG entry (read since Vista), RGBA as Windows wants it: deflate packs
these flat colours to about 150 to 300 bytes a size, where 4-bit bitmaps
took 300 to 2,700, and the stub's image has little room to spare.  All five
cost 1,012 bytes, less than the two bitmaps (16 and 32) they replace.

usage: make_icon.py OUT.ico [--publisher]

--publisher draws the arrow blue: the icon the demo gives its publisher's
installer (sfx-pack --icon), so that its pictures show whose icon is whose.
"""

import struct
import sys
import zlib

PALETTE = [
    (0, 0, 0),          # 0 outline
    (150, 96, 42),      # 1 cardboard, shade
    (204, 145, 78),     # 2 cardboard
    (232, 190, 125),    # 3 cardboard, light
    (236, 220, 170),    # 4 tape
    (30, 130, 40),      # 5 arrow, shade
    (70, 185, 70),      # 6 arrow
    (255, 255, 255),    # 7 white
]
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
    # the arrow: shaft and head, pointing down into the lid; the head is
    # drawn a pixel row at a time, so that its edges stay straight at 48 and
    # 64 instead of turning into stairs, with its last row shaded
    rect(12, 1, 20, 8, 6)
    rect(12, 1, 13, 8, 5)
    top, bottom = int(7 * s), int(14 * s)
    for y in range(top, bottom):
        i = (y - top) / s
        for x in range(int((8 + i) * s), int((24 - i) * s)):
            px[y][x] = 6 if y < bottom - max(1, int(s)) else 5
    return px


def png(size):
    """An RGBA PNG, its rows under whichever one filter type packs them best."""
    px = draw(size)
    rows = []
    for row in px:
        line = bytearray()
        for p in row:
            line += bytes(PALETTE[p]) + b"\xff" if p != TRANSPARENT else bytes(4)
        rows.append(bytes(line))
    stream = min((filtered(rows, kind) for kind in range(5)), key=len)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", stream) + chunk(b"IEND", b""))


def filtered(rows, kind):
    """The rows under one PNG filter type (0 to 4, 4 bytes a pixel), deflated."""
    out = bytearray()
    above = bytes(len(rows[0]))
    for row in rows:
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - 4] if i >= 4 else 0
            corner = above[i - 4] if i >= 4 else 0
            up = above[i]
            if kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) // 2
            elif kind == 4:
                guess = paeth(left, up, corner)
            else:
                guess = 0
            out.append((value - guess) & 0xFF)
        above = row
    return zlib.compress(bytes(out), 9)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


SIZES = [64, 48, 32, 24, 16]


def main():
    if "--publisher" in sys.argv[2:]:
        PALETTE[5], PALETTE[6] = (20, 60, 150), (60, 120, 220)
    images = [png(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        # no palette, one plane, 32 bits a pixel: what the PNG holds
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as h:
        h.write(out)


if __name__ == "__main__":
    main()
