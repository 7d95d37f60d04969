#!/usr/bin/env python3
"""Archives written by common ZIP tools, with only the stub image and the
size stamp put in front, install byte for byte as unzip extracts them.

Writers: Info-ZIP `zip -0` and `zip -9` (with folder entries), `7z a -tzip` (stored and
deflated), and Python's zipfile (stored and deflated).  Each writes to a
file, so its local headers carry sizes and CRC.  The tree mixes empty, tiny,
text, incompressible and window-crossing files in nested folders.

usage: test_zip_writers.py SFX_HEADLESS
"""

import filecmp
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from installer_layout import IMAGE_SIZE  # noqa: E402


def make_tree(root):
    rng = random.Random(1951)
    files = {
        "empty.txt": b"",
        "one.txt": b"x",
        "docs/readme.txt": b"Bonjour le monde\r\n" * 300,
        "docs/deep/er/notes.txt": b"notes " * 5000,
        "bin/random.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "bin/runs.bin": b"\0" * 100000 + b"\xff" * 40000,
        "data/mixed.dat": b"".join(bytes([i % 251]) * (i % 300) for i in range(1500)),
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as h:
            h.write(data)


def python_zip(src, out, method):
    with zipfile.ZipFile(out, "w", method) as z:
        for folder, _, names in sorted(os.walk(src)):
            for n in sorted(names):
                full = os.path.join(folder, n)
                z.write(full, os.path.relpath(full, src))


def writers(src):
    return {
        "zip -0": lambda out: subprocess.run(["zip", "-0", "-q", "-r", "-X", "-D", out, "."], cwd=src, check=True),
        "zip -9": lambda out: subprocess.run(["zip", "-9", "-q", "-r", "-X", out, "."], cwd=src, check=True),
        "7z stored": lambda out: subprocess.run(["7z", "a", "-tzip", "-mx=0", out, "."], cwd=src, check=True,
                                                stdout=subprocess.DEVNULL),
        "7z deflated": lambda out: subprocess.run(["7z", "a", "-tzip", "-mx=9", out, "."], cwd=src, check=True,
                                                  stdout=subprocess.DEVNULL),
        "zipfile stored": lambda out: python_zip(src, out, zipfile.ZIP_STORED),
        "zipfile deflated": lambda out: python_zip(src, out, zipfile.ZIP_DEFLATED),
    }


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def main():
    headless = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="sfx-writers-")
    passed = failed = 0
    try:
        src = os.path.join(work, "src")
        make_tree(src)
        for label, write in writers(src).items():
            slug = label.replace(" ", "_").replace("-", "")
            zip_path = os.path.join(work, slug + ".zip")
            write(zip_path)
            with open(zip_path, "rb") as h:
                archive = h.read()
            image = bytes(IMAGE_SIZE)
            installer = os.path.join(work, slug + ".exe")
            with open(installer, "wb") as h:
                h.write(image + struct.pack("<II", len(image) + 8 + len(archive), 0) + archive)
            unzipped = os.path.join(work, slug + "-unzip")
            subprocess.run(["unzip", "-q", zip_path, "-d", unzipped], check=True)
            drive = os.path.join(work, slug + "-C")
            os.makedirs(drive)
            run = subprocess.run([headless, "--drive", drive, "--dest", "C:\\out", installer],
                                 capture_output=True, text=True)
            lines = run.stdout.splitlines()
            problems = []
            if run.returncode != 0 or any(l.startswith("box ") for l in lines):
                problems.append("transcript:\n    " + "\n    ".join(lines) + run.stderr)
            if not same_tree(unzipped, os.path.join(drive, "out")):
                problems.append("installed tree differs from unzip's")
            if problems:
                failed += 1
                print("FAIL %s: %s" % (label, "; ".join(problems)))
            else:
                passed += 1
                print("ok   %s" % label)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
