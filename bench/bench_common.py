"""What the installation benchmarks share: an installer made of a ZIP,
fresh output folders, and timed runs of several programs, interleaved so
that drift on a shared machine hits all alike."""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from installer_layout import IMAGE_SIZE  # noqa: E402


def write_installer(zip_path, installer):
    """A zero-filled stub image, the size stamp, the unread word, the ZIP."""
    with open(zip_path, "rb") as h:
        archive = h.read()
    with open(installer, "wb") as h:
        h.write(bytes(IMAGE_SIZE) + struct.pack("<II", IMAGE_SIZE + 8 + len(archive), 0) + archive)


def timed(command, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def fresh(work, name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def interleaved_medians(work, peers, runs, after_first=None):
    """peers: name -> function(folder) returning seconds.  Each run of each
    peer gets a fresh folder; after_first(name, folder) may check the first
    round's output.  Returns name -> median seconds."""
    times = {name: [] for name in peers}
    for round_ in range(runs):
        for name, run in peers.items():
            folder = fresh(work, "out-" + name)
            times[name].append(run(folder))
            if round_ == 0 and after_first is not None:
                after_first(name, folder)
    return {name: statistics.median(t) for name, t in times.items()}
