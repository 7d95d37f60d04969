#!/usr/bin/env python3
"""Writes seed inputs for fuzz_inflate: small raw DEFLATE streams of every
block type, made by zlib at several levels and strategies, so that the
fuzzer starts from valid streams and mutates them.

usage: make_seeds.py FOLDER
"""
import os
import random
import sys
import zlib

STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]


def samples():
    rng = random.Random(1)
    words = b"le fichier de licence est extrait dans le dossier temporaire the entry data".split()
    text = b" ".join(rng.choice(words) for _ in range(400))
    binary = bytes(rng.randrange(256) if rng.random() < 0.3 else (i * 7) & 0xFF for i in range(1500))
    runs = b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 300) for _ in range(20))
    return [b"", b"a", text, binary, runs, bytes(range(256)) * 3]


def deflate(data, level, strategy, split=False):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    if split and len(data) > 2:
        half = len(data) // 2
        return c.compress(data[:half]) + c.flush(zlib.Z_FULL_FLUSH) + c.compress(data[half:]) + c.flush()
    return c.compress(data) + c.flush()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    n = 0
    for data in samples():
        for level in (0, 1, 6, 9):
            for strategy in STRATEGIES:
                for split in (False, True):
                    with open(os.path.join(folder, "seed-%03d" % n), "wb") as f:
                        f.write(deflate(data, level, strategy, split))
                    n += 1


if __name__ == "__main__":
    main()
