#!/usr/bin/env python3
"""Times a whole installation of many small stored files.

Builds a tree of about 20,000 small files, stores it in a ZIP with Info-ZIP
`zip -0`, makes an installer of that ZIP (a zero-filled stub image, the size
stamp, the unread word, the ZIP), then times, in fresh folders each time:
  sfx-headless installing the installer,
  unzip -o -q of the ZIP,
  bsdtar -xf of the ZIP.
Prints the median of 5 runs of each and the ratios against sfx-headless.
"""

import argparse
import os
import shutil
import subprocess
import tempfile

from bench_common import interleaved_medians, timed, write_installer


def make_tree(root, count):
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as h:
            h.write((b"line %d of a small file\n" % i) * (1 + i % 20))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", default="build/native/sfx-headless")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    headless = os.path.abspath(a.headless)
    work = tempfile.mkdtemp(prefix="sfx-bench-")
    try:
        src = os.path.join(work, "src")
        make_tree(src, a.files)
        zip_path = os.path.join(work, "tree.zip")
        subprocess.run(["zip", "-0", "-q", "-r", "-X", zip_path, "."], cwd=src, check=True)
        installer = os.path.join(work, "setup.exe")
        write_installer(zip_path, installer)

        peers = {
            "sfx-headless": lambda d: timed([headless, "--drive", d, "--dest", "C:\\out", installer]),
            "unzip": lambda d: timed(["unzip", "-o", "-q", zip_path, "-d", d]),
            "bsdtar": lambda d: timed(["bsdtar", "-xf", zip_path], cwd=d),
        }
        medians = interleaved_medians(work, peers, a.runs)
        print("%d stored files, %.1f MB ZIP, median of %d runs" % (a.files, os.path.getsize(zip_path) / 1e6, a.runs))
        for name, m in medians.items():
            print("  %-13s %7.3f s" % (name, m))
        base = medians["sfx-headless"]
        print("ratio sfx-headless / unzip:  %.2f" % (base / medians["unzip"]))
        print("ratio sfx-headless / bsdtar: %.2f" % (base / medians["bsdtar"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
