#!/usr/bin/env python3
"""Times the decoder as the i686 stub image holds it, under Wine.

inflate_bench times the decoder on the build machine's processor, as a
64-bit program; the image that ships is an i686 one, with the 32-bit bit
buffer and no BMI2 variant.  This writes inflate_bench's six streams
(`inflate_bench SIZE --streams FOLDER`: the same corpora, zlib -6 and
libdeflate -12), then runs build/win32/inflate_i686.exe (the decoder
compiled with the stub's flags, bench/inflate_i686.cpp) on each through
scripts/wine.sh, and prints its MB/s (median of nine runs, each decoding
into one buffer through a sink that copies every window into it).

    python3 bench/inflate_i686.py [--mib 16] [--exe build/win32/inflate_i686.exe]

Starts Wine only through scripts/wine.sh (tests/wine/wine_env.py); 32-bit
code runs natively where the machine allows it, else the figures are
emulated ones and mean nothing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from wine_env import Wine  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mib", type=int, default=16)
    parser.add_argument("--bench", default=os.path.join(ROOT, "build/native/bench/inflate_bench"))
    parser.add_argument("--exe", default=os.path.join(ROOT, "build/win32/inflate_i686.exe"))
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="sfx-i686-")
    wine = None
    try:
        subprocess.run([a.bench, str(a.mib), "--streams", work], check=True)
        wine = Wine(os.path.join(work, "prefix"), 32)
        exe = os.path.join(work, "inflate_i686.exe")
        shutil.copy(a.exe, exe)
        print("i686 image's decoder under Wine, MB/s of decompressed output, median of 9")
        with open(os.path.join(work, "sizes.txt")) as sizes:
            for line in sizes:
                name, size = line.split()
                done = wine.run([exe, os.path.join(work, name), size], timeout=600)
                corpus, stream = name[:-4].split("-", 1)
                print("  %-7s %-13s %s" % (corpus, stream, done.stdout.decode().strip()))
    finally:
        if wine is not None:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
