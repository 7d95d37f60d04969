#!/usr/bin/env python3
"""Times the installation of a few large deflated files.

Builds four files of about 25 MB each (two of text: licences and C headers;
two of binary: ELF programs and libraries), deflates them into one ZIP with
Info-ZIP `zip` at its default level, makes an installer of that ZIP (a
zero-filled stub image, the size stamp, the unread word, the ZIP), then
times, each run into a fresh folder:
  sfx-headless installing the installer,
  unzip -o -q of the ZIP,
  bsdtar -xf of the ZIP,
  7z x of the ZIP,
  the limit: deflate_limit, libdeflate decoding each entry into memory,
  its CRC-32 and one write per file (what every extractor must do, at the
  fastest decoder's rate, with nothing else).
The runs are interleaved (so that drift on a shared machine hits all
alike); the first round's output is compared with the source files.
Prints the median of 5 runs of each and the ratios against sfx-headless,
sfx-headless's ratio to the limit last.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import tempfile

from bench_common import interleaved_medians, timed, write_installer

PART = 25 * 1000 * 1000


def files_under(folders, accept):
    for folder in folders:
        for root, dirs, names in os.walk(folder):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path) and accept(path):
                    yield path


def is_elf(path):
    try:
        with open(path, "rb") as h:
            return h.read(4) == b"\x7fELF"
    except OSError:
        return False


def fill(out_paths, sources):
    """Writes the source files, in order, into the outputs, PART bytes each."""
    sources = iter(sources)
    for out_path in out_paths:
        written = 0
        with open(out_path, "wb") as out:
            while written < PART:
                path = next(sources)
                try:
                    with open(path, "rb") as h:
                        data = h.read(PART - written)
                except OSError:
                    continue
                out.write(data)
                written += len(data)


def make_tree(src):
    os.makedirs(os.path.join(src, "doc"))
    os.makedirs(os.path.join(src, "bin"))
    fill([os.path.join(src, "doc", "texte-1.txt"), os.path.join(src, "doc", "texte-2.txt")],
         files_under(["/usr/share/common-licenses", "/usr/include"],
                     lambda p: "common-licenses" in p or p.endswith((".h", ".hpp"))))
    fill([os.path.join(src, "bin", "programme-1.bin"), os.path.join(src, "bin", "programme-2.bin")],
         files_under(["/usr/bin", "/usr/lib/x86_64-linux-gnu"], is_elf))


def digest_tree(root):
    result = {}
    for path in files_under([root], lambda p: True):
        with open(path, "rb") as h:
            result[os.path.relpath(path, root)] = hashlib.sha256(h.read()).hexdigest()
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", default="build/native/sfx-headless")
    parser.add_argument("--limit", default="build/native/bench/deflate_limit")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    headless = os.path.abspath(a.headless)
    limit = os.path.abspath(a.limit)
    work = tempfile.mkdtemp(prefix="sfx-bench-large-")
    try:
        src = os.path.join(work, "src")
        make_tree(src)
        expected = digest_tree(src)
        total = sum(os.path.getsize(os.path.join(src, p)) for p in expected)
        zip_path = os.path.join(work, "large.zip")
        subprocess.run(["zip", "-q", "-r", "-X", zip_path, "."], cwd=src, check=True)
        installer = os.path.join(work, "setup.exe")
        write_installer(zip_path, installer)

        # name -> (run into a folder, where the files land in it)
        peers = {
            "sfx-headless": (lambda d: timed([headless, "--drive", d, "--dest", "C:\\out", installer]),
                             lambda d: os.path.join(d, "out")),
            "unzip": (lambda d: timed(["unzip", "-o", "-q", zip_path, "-d", d]), lambda d: d),
            "bsdtar": (lambda d: timed(["bsdtar", "-xf", zip_path], cwd=d), lambda d: d),
            "7z": (lambda d: timed(["7z", "x", "-y", "-bd", "-o" + d, zip_path]), lambda d: d),
            "limit": (lambda d: timed([limit, zip_path, d]), lambda d: d),
        }

        def check(name, folder):
            if digest_tree(peers[name][1](folder)) != expected:
                raise SystemExit("bench_large: %s did not restore the files" % name)

        medians = interleaved_medians(work, {name: p[0] for name, p in peers.items()}, a.runs, check)
        print("%d deflated files, %.1f MB, %.1f MB ZIP (zip -6), median of %d interleaved runs"
              % (len(expected), total / 1e6, os.path.getsize(zip_path) / 1e6, a.runs))
        base = medians["sfx-headless"]
        for name, m in medians.items():
            print("  %-13s %7.3f s  %7.1f MB/s  sfx-headless / %s: %.2f" % (name, m, total / m / 1e6, name, base / m))
        print("ratio sfx-headless / limit: %.2f" % (base / medians["limit"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
