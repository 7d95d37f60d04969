#!/usr/bin/env python3
"""Counts the Win32 calls the shipped stub makes per small entry.

Packs two installers of small stored files (a zero-filled ZIP is not
needed: the real stub image, build/win32/stub.exe, with a ZIP of N files
in one folder), installs each silently (/S /D=...) in a fresh 32-bit Wine
prefix under a relay trace (WINEDEBUG=+relay), and counts the calls whose
return address lies in the stub's image, by function.  The difference
between the two installers, divided by the difference in entries, is the
cost of one entry; every call of the run's start and end cancels out.

    python3 bench/wine_calls.py [--stub build/win32/stub.exe] [--small 10 --large 30]

Starts Wine only through scripts/wine.sh (tests/wine/wine_env.py).  Slow:
a prefix and two traced runs, about a minute where 32-bit code runs
natively.
"""

import argparse
import collections
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from wine_env import Wine  # noqa: E402

# "0120:0124:Call KERNEL32.CreateFileW(...) ret=0040123a" (with +pid)
CALL = re.compile(r"^([0-9a-f]+):[0-9a-f]+:Call ([A-Za-z0-9_]+\.[A-Za-z0-9_]+)\(.*\) ret=([0-9a-f]+)$")
# Only the installer renames files into place: its process is the one
# that calls this (the prefix's own programs load at the same base).
INSTALLER_MARK = "KERNEL32.MoveFileExW"


def image_range(stub):
    """The stub's preferred base and size of image, from its PE header."""
    with open(stub, "rb") as h:
        data = h.read(4096)
    pe = struct.unpack_from("<I", data, 60)[0]
    optional = pe + 24
    base = struct.unpack_from("<I", data, optional + 28)[0]
    size = struct.unpack_from("<I", data, optional + 56)[0]
    return base, size


def make_installer(stub, count, path):
    zip_path = path + ".zip"
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr("app/f%04d.txt" % i, b"a small file\r\n" * (1 + i % 5))
    with open(stub, "rb") as h:
        image = h.read()
    with open(zip_path, "rb") as h:
        archive = h.read()
    with open(path, "wb") as h:
        h.write(image + struct.pack("<II", len(image) + 8 + len(archive), 0) + archive)


def traced_calls(wine, installer, destination, base, size):
    env = {"WINEDEBUG": "+relay,+pid", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    log = installer + ".relay"
    with open(log, "wb") as out:
        done = subprocess.run(wine.loader + [installer, "/S", "/D=" + destination], env={**wine.env, **env},
                              stdout=subprocess.DEVNULL, stderr=out, timeout=600)
    if done.returncode != 0:
        raise SystemExit("wine_calls: the installer exited with %d" % done.returncode)
    by_process = collections.defaultdict(collections.Counter)
    low, high = base, base + size
    with open(log, "rb") as h:
        for line in h:
            m = CALL.match(line.decode("latin-1").rstrip())
            if m and low <= int(m.group(3), 16) < high:
                by_process[m.group(1)][m.group(2)] += 1
    os.remove(log)
    installers = [c for c in by_process.values() if c[INSTALLER_MARK] > 0]
    if len(installers) != 1:
        raise SystemExit("wine_calls: %d processes renamed files, expected the installer alone" % len(installers))
    return installers[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", default="build/win32/stub.exe")
    parser.add_argument("--small", type=int, default=10)
    parser.add_argument("--large", type=int, default=30)
    a = parser.parse_args()
    stub = os.path.abspath(a.stub)
    base, size = image_range(stub)
    work = tempfile.mkdtemp(prefix="sfx-wine-calls-")
    wine = None
    try:
        wine = Wine(os.path.join(work, "prefix"), 32)
        counts = {}
        for n in (a.small, a.large):
            installer = os.path.join(work, "setup-%d.exe" % n)
            make_installer(stub, n, installer)
            counts[n] = traced_calls(wine, installer, "C:\\calls-%d" % n, base, size)
        entries = a.large - a.small
        names = sorted(set(counts[a.small]) | set(counts[a.large]))
        print("Win32 calls from the stub's image per small stored entry (%d and %d entries, Wine relay trace)"
              % (a.small, a.large))
        total = 0
        for name in names:
            per = (counts[a.large][name] - counts[a.small][name]) / entries
            if per:
                print("  %-36s %5.2f" % (name, per))
                total += per
        print("  %-36s %5.2f" % ("all", total))
        print("whole run of %d entries: %d calls" % (a.small, sum(counts[a.small].values())))
    finally:
        if wine is not None:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
