#!/usr/bin/env python3
"""Times a whole installation of many small stored files.

Builds a tree of about 20,000 small files in folders of 100, stores it in a
ZIP with Info-ZIP `zip -0`, makes an installer of that ZIP (a zero-filled
stub image, the size stamp, the unread word, the ZIP), then times, in fresh
folders each time:
  sfx-headless installing the installer,
  unzip -o -q of the ZIP,
  bsdtar -xf of the ZIP.
Prints the median of 5 runs of each and the ratios against sfx-headless.
Then the same for 8,000 files in one folder, against unzip: an installation
whose cost grew with the square of a folder's size shows there.
"""

import argparse
import os
import shutil
import subprocess
import tempfile

from bench_common import interleaved_medians, timed, write_installer


def make_tree(root, count, per_folder):
    for i in range(count):
        folder = os.path.join(root, "d%03d" % (i // per_folder))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as h:
            h.write((b"line %d of a small file\n" % i) * (1 + i % 20))


def packed_tree(work, name, count, per_folder):
    """The ZIP and the installer of a tree of count files."""
    src = os.path.join(work, name)
    make_tree(src, count, per_folder)
    zip_path = os.path.join(work, name + ".zip")
    subprocess.run(["zip", "-0", "-q", "-r", "-X", zip_path, "."], cwd=src, check=True)
    installer = os.path.join(work, name + ".exe")
    write_installer(zip_path, installer)
    return zip_path, installer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", default="build/native/sfx-headless")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--one-folder", type=int, default=8000, help="files of the one-folder row")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    headless = os.path.abspath(a.headless)
    work = tempfile.mkdtemp(prefix="sfx-bench-")
    try:
        zip_path, installer = packed_tree(work, "tree", a.files, 100)
        peers = {
            "sfx-headless": lambda d: timed([headless, "--drive", d, "--dest", "C:\\out", installer]),
            "unzip": lambda d: timed(["unzip", "-o", "-q", zip_path, "-d", d]),
            "bsdtar": lambda d: timed(["bsdtar", "-xf", zip_path], cwd=d),
        }
        medians = interleaved_medians(work, peers, a.runs)
        print("%d stored files in folders of 100, %.1f MB ZIP, median of %d runs"
              % (a.files, os.path.getsize(zip_path) / 1e6, a.runs))
        for name, m in medians.items():
            print("  %-13s %7.3f s" % (name, m))
        base = medians["sfx-headless"]
        print("ratio sfx-headless / unzip:  %.2f" % (base / medians["unzip"]))
        print("ratio sfx-headless / bsdtar: %.2f" % (base / medians["bsdtar"]))

        one_zip, one_installer = packed_tree(work, "flat", a.one_folder, a.one_folder)
        peers = {
            "sfx-headless": lambda d: timed([headless, "--drive", d, "--dest", "C:\\out", one_installer]),
            "unzip": lambda d: timed(["unzip", "-o", "-q", one_zip, "-d", d]),
        }
        medians = interleaved_medians(work, peers, a.runs)
        print("%d stored files in one folder, median of %d runs" % (a.one_folder, a.runs))
        for name, m in medians.items():
            print("  %-13s %7.3f s" % (name, m))
        print("ratio sfx-headless / unzip:  %.2f" % (medians["sfx-headless"] / medians["unzip"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
