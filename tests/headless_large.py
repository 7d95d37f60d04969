#!/usr/bin/env python3
"""A 3 GiB installer through sfx-headless, in bounded memory.

    headless_large.py SFX_HEADLESS

Makes, in a scratch folder of the temporary folder, an installer of 3 GiB
whose one stored entry is 3 GiB of zeros: the entry's data is a hole, so the
installer itself takes almost no disk, but the installed file takes 3 GiB.
Installs it and checks that the entry verified (no box at all, the file's
full size) and that the tool's peak resident memory stays far below the
installer's size: it reads the installer in pieces.  Prints the time and the
peak.  When the disk lacks the room for the installed file, it says so and
exits 77, which CTest counts as skipped.
"""
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from installer import zeros_crc  # noqa: E402
from installer_layout import ARCHIVE_START, IMAGE_SIZE, LAYOUT  # noqa: E402

SKIPPED = 77
ENTRY_SIZE = 3 << 30
NAME = b"big.bin"
# The reader's buffers are a few hundred KiB; the program and its libraries
# take a few MiB more.  A mapping or a read of the whole installer would
# take 3 GiB.
RSS_BOUND_KIB = 64 * 1024


def write_installer(path, size):
    """Image of zeros, the stamp, one stored entry of size zero bytes, left
    as a hole, and its central directory."""
    crc = zeros_crc(size)
    local = struct.pack("<IHHHHHIIIHH", LAYOUT["LocalHeaderSignature"], 10, 0, 0, 0, 0x21, crc, size, size,
                        len(NAME), 0) + NAME
    central = struct.pack("<IHHHHHHIIIHHHHHII", LAYOUT["CentralDirectorySignature"], 20, 10, 0, 0, 0, 0x21, crc,
                          size, size, len(NAME), 0, 0, 0, 0, 0, 0) + NAME
    central_at = len(local) + size
    end = struct.pack("<IHHHHIIH", LAYOUT["EndRecordSignature"], 0, 0, 1, 1, len(central), central_at, 0)
    total = ARCHIVE_START + central_at + len(central) + len(end)
    with open(path, "wb") as f:
        f.write(bytes(IMAGE_SIZE))
        f.write(struct.pack("<II", total, 0))
        f.write(local)
        f.seek(ARCHIVE_START + central_at)
        f.write(central + end)
    return total


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    headless = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="sfx-large-")
    try:
        installer = os.path.join(scratch, "setup.exe")
        total = write_installer(installer, ENTRY_SIZE)
        held = os.stat(installer).st_blocks * 512
        room = shutil.disk_usage(scratch).free
        if room < ENTRY_SIZE + held + (512 << 20):
            print("skipped: %d MiB free in %s, the installed file needs %d MiB" %
                  (room >> 20, scratch, ENTRY_SIZE >> 20))
            return SKIPPED
        drive = os.path.join(scratch, "C")
        os.mkdir(drive)
        started = time.monotonic()
        run = subprocess.run([headless, "--drive", drive, "--dest", "C:\\D", installer],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        elapsed = time.monotonic() - started
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        transcript = run.stdout.decode("cp1252", "replace")
        problems = []
        if run.returncode != 0:
            problems.append("exit status %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace")))
        if "\nbox " in "\n" + transcript:
            problems.append("a box was shown (the entry did not verify, or the installer was refused)")
        installed = os.path.join(drive, "D", NAME.decode())
        size = os.path.getsize(installed) if os.path.exists(installed) else -1
        if size != ENTRY_SIZE:
            problems.append("installed file of %d bytes, not %d" % (size, ENTRY_SIZE))
        if peak_kib > RSS_BOUND_KIB:
            problems.append("peak resident memory %d KiB, over %d KiB" % (peak_kib, RSS_BOUND_KIB))
        print("installer of %d bytes (%d held on disk): %.1f s, peak resident memory %d KiB" %
              (total, held, elapsed, peak_kib))
        if problems:
            print(transcript)
            for p in problems:
                print("FAIL: " + p)
            return 1
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
