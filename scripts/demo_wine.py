#!/usr/bin/env python3
"""The demo under Wine: installs a packed installer with the real stub on a
virtual display, as a user pressing "&Installer", and saves pictures of the
main dialog and of both prompts.

usage: demo_wine.py BUILD INSTALLER OUT_FOLDER SHOTS_FOLDER [PUBLISHER_INSTALLER]

BUILD is the stub's build folder (stub.exe and tests/wine).  Four runs in
one fresh 64-bit prefix, where the i686 stub runs as on 64-bit Windows and
proposes C:\\Program Files (x86)\\qz\\: the installer into the proposed
folder (main dialog); the same installer again, answering Oui with "Ne pas
demander" ticked (FileExist); an installer with one encrypted entry
(PASSWD); then, with the display at 150 % (144 dots per inch), the first
installer once more, left with Quitter (main dialog at 150 %: every text
whole, the frame and caption scaled).  With PUBLISHER_INSTALLER, a
publisher's English build is installed too, before the 150 % run, into the
folder it proposes (its main dialog).  Prints each run's transcript and the
installed tree.  The pictures are PNG files without time chunks, so that
the same dialogs give the same files.
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from installer import build_installer  # noqa: E402
from run_wine_cases import resolve_entries  # noqa: E402
from wine_env import Wine, windows_path  # noqa: E402


def show_tree(root, title):
    print("--- %s" % title)
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            print("%8d  %s" % (os.path.getsize(path), os.path.relpath(path, root)))


def step(text):
    """A line before each long step, so that a first run never looks stuck."""
    print("--- %s" % text, flush=True)


def install(wine, tools, installer, out, shots, options, title, expected=0):
    """One run of the installer under SfxDriver; expected: its exit status
    (5 when the user leaves with Quitter)."""
    step("installing under Wine: %s ..." % title)
    log = os.path.join(out, "transcript.txt")
    args = [windows_path(os.path.join(tools, "SfxDriver.exe")), "--log", windows_path(log),
            "--shots", windows_path(shots)] + options + [windows_path(installer)]
    done = wine.run(args, timeout=120, check=False)
    print("--- %s (exit %d)" % (title, done.returncode), flush=True)
    if os.path.exists(log):
        with open(log, "rb") as h:  # SfxWatch writes UTF-8
            print(h.read().decode("utf-8", errors="replace"), end="")
    if done.returncode != expected:
        sys.exit("the installer under Wine failed: " + done.stderr.decode(errors="replace")[-2000:])


def scale_display(wine, dpi):
    """Sets the dots per inch Wine draws at (96 is 100 %), where Windows
    keeps it, and starts a new session: the desktop reads it at its start."""
    wine.run(["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
              "/d", str(dpi), "/f"])
    subprocess.run(wine.wineserver() + ["-k"], env=wine.env, capture_output=True, timeout=60)
    wine.server.wait(timeout=60)
    wine.server = subprocess.Popen(wine.wineserver() + ["-p", "-f"], env=wine.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Raw picture name, the picture's name in SHOTS_FOLDER.
PICTURES = [("main-dialog", "main-dialog"), ("file-exist", "file-exist"), ("passwd", "passwd"),
            ("150/main-dialog", "main-dialog-150"), ("publisher/main-dialog", "publisher-main-dialog")]


def main():
    build, installer, out, shots = sys.argv[1:5]
    publisher = sys.argv[5] if len(sys.argv) > 5 else None
    tools = os.path.join(build, "tests", "wine")
    with open(os.path.join(build, "stub.exe"), "rb") as h:
        stub = h.read()
    os.makedirs(out, exist_ok=True)
    raw = os.path.join(out, "shots")
    shutil.rmtree(raw, ignore_errors=True)
    os.makedirs(os.path.join(raw, "150"))
    os.makedirs(os.path.join(raw, "publisher"))
    step("preparing a fresh 64-bit Wine prefix (a minute or two, longer where Wine's 32-bit loader is emulated) ...")
    wine = Wine(os.path.join(out, "prefix"), 64)
    try:
        target = os.path.join(wine.drive_c, "Program Files (x86)", "qz")
        install(wine, tools, installer, out, raw, [], "first installation, Installer pressed")
        show_tree(target, "installed tree (C:\\Program Files (x86)\\qz)")
        install(wine, tools, installer, out, raw, ["--answer", "yes-all"],
                "the same installer again: Oui, and do not ask again")
        recipe = {"entries": [{"name": "secret.txt", "text": "Bonjour\r\n", "password": "demo"}]}
        resolve_entries(recipe, tools)
        locked = os.path.join(out, "locked.exe")
        with open(locked, "wb") as h:
            h.write(build_installer(recipe, image=stub))
        install(wine, tools, locked, out, raw, ["--dest", "C:\\Demo", "--password", "demo"],
                "an installer with an encrypted entry")
        print(open(os.path.join(wine.drive_c, "Demo", "secret.txt")).read(), end="")
        if publisher:
            install(wine, tools, publisher, out, os.path.join(raw, "publisher"), [],
                    "a publisher's English installer, Install pressed")
            show_tree(os.path.join(wine.drive_c, "Program Files (x86)", "Acme Outils"),
                      "installed tree (C:\\Program Files (x86)\\Acme Outils)")
        step("the display at 150 % (a new Wine session) ...")
        scale_display(wine, 144)
        install(wine, tools, installer, out, os.path.join(raw, "150"), ["--quit"],
                "the first installer at 150 %, Quitter pressed", expected=5)
    finally:
        wine.close()
    os.makedirs(shots, exist_ok=True)
    for name, saved in PICTURES:
        if name.startswith("publisher/") and not publisher:
            continue
        bmp = os.path.join(raw, name + ".bmp")
        png = os.path.join(shots, "screenshot-%s.png" % saved)
        if not os.path.exists(bmp):
            sys.exit("no picture of %s was taken" % name)
        subprocess.run(["/usr/bin/convert", bmp, "-strip", "-define", "png:exclude-chunks=date,time", png],
                       check=True)
        print("saved %s" % png)


if __name__ == "__main__":
    main()
