#!/usr/bin/env python3
"""Runs the end-to-end cases against the headless front end.

Each case in cases/*.json is data: an installer recipe (see installer.py),
files that exist before the run, the user's actions as sfx-headless options,
the expected transcript and the expected tree of drive C: afterwards.  The
same cases can be run against the real stub by another executor, so the
expected transcript names host-dependent folders by placeholders:
  {TEMP}  the temporary folder as the installer sees it (ends in '\\')
  {CWD}   the current folder
  {SELF}  the installer's own path
  {SYSTEM} the system folder (no final '\\')
  {WINDOWS} the Windows folder (no final '\\')

Case fields:
  name, recipe, options (list), before (dict path -> text, relative to C:),
  transcript (list of lines), tree (dict path -> text or null for a folder;
  the whole of C: is compared), temp_tree (optional, same for the temporary
  folder), exit (expected exit status, default 0), system_files (dict name ->
  text: files in the system folder, which is otherwise empty), windows_files
  (the same for the Windows folder), links (dict
  path -> what the symbolic link made there holds, read from its folder),
  read_only (list of paths of before whose write permission is taken away,
  which Wine shows as the read-only attribute), wine_differs (why the real
  stub under Wine does not do what it does on Windows: the Wine executor
  skips the case with that reason), switches (list: the installer's own
  command line, /S, /D=..., handed over after its path), log (list of the
  lines expected in C:\\install.log, UTF-8 with CRLF line ends, the
  placeholders replaced; the file is then left out of the tree compared),
  fifos (list of paths, relative to C:, where a FIFO is made before the run:
  a file the installer must refuse at once rather than wait on).  A text
  in before that begins "hex:" is the bytes its hex digits spell, as
  read_tree gives a file that is not UTF-8.
"""

import argparse
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installer import build_installer, publisher_image, write_installer  # noqa: E402


def host_name(path):
    """A name as the installer wrote it: the headless host keeps its
    Windows-1252 bytes, Wine writes UTF-8; both read back as the same text."""
    raw = os.fsencode(path)
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252")


def read_tree(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != ".":
            tree[host_name(rel).replace(os.sep, "/") + "/"] = None
        for f in files:
            path = os.path.join(folder, f)
            if stat.S_ISFIFO(os.lstat(path).st_mode):
                tree[host_name(os.path.relpath(path, root)).replace(os.sep, "/")] = "(fifo)"
                continue
            with open(path, "rb") as h:
                data = h.read()
            key = host_name(os.path.relpath(path, root)).replace(os.sep, "/")
            try:
                tree[key] = data.decode("utf-8")
            except UnicodeDecodeError:
                tree[key] = "hex:" + data.hex()
    return tree


def expected_tree(wanted):
    """Folders are implied by the files below them; list empty ones with a
    trailing '/' and the value null."""
    tree = {}
    for path, content in wanted.items():
        parts = path.rstrip("/").split("/")
        for i in range(1, len(parts)):
            tree["/".join(parts[:i]) + "/"] = None
        if path.endswith("/"):
            tree[path] = None
        else:
            tree[path] = content
    return tree


def lay_before(case, drive):
    """Writes the files and folders a case says are there before the run."""
    for path, content in case.get("before", {}).items():
        full = os.path.join(drive, path)
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as h:
            h.write(bytes.fromhex(content[4:]) if content.startswith("hex:") else content.encode("utf-8"))
    for path in case.get("fifos", []):
        os.mkfifo(os.path.join(drive, path))
    for path, leads_to in case.get("links", {}).items():
        full = os.path.join(drive, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(leads_to, full)
    for path in case.get("read_only", []):
        os.chmod(os.path.join(drive, path), 0o444)


def log_problems(case, drive, placeholders):
    """The installer's log against the case's "log" lines; the log is then
    taken out of the tree, so that the tree compares the installation."""
    path = os.path.join(drive, "install.log")
    if "log" not in case:
        return []
    if not os.path.exists(path):
        return ["no log written"]
    with open(path, "rb") as h:
        got = h.read().decode("utf-8", "replace").split("\r\n")
    os.remove(path)
    want = []
    for line in case["log"] + [""]:
        for k, v in placeholders.items():
            line = line.replace(k, v)
        want.append(line)
    if got != want:
        return ["log differs\n  expected:\n    %s\n  got:\n    %s" % ("\n    ".join(want), "\n    ".join(got))]
    return []


def case_image(case, packer):
    """The image the case's installer is built on: a publisher's build, or
    the stand-in of the stub's (None)."""
    if "publisher" not in case:
        return None
    if packer is None:
        raise SystemExit("run_cases.py: the case %r needs --packer" % case["name"])
    return publisher_image(case["publisher"], packer)


def run_case(case, headless, keep, packer=None):
    scratch = tempfile.mkdtemp(prefix="sfx-e2e-")
    try:
        drive = os.path.join(scratch, "C")
        temp = os.path.join(scratch, "Temp")
        work = os.path.join(scratch, "C", "Work")
        os.makedirs(drive)
        os.makedirs(temp)
        os.makedirs(work)
        lay_before(case, drive)
        installer = os.path.join(scratch, "setup.exe")
        write_installer(installer, build_installer(case["recipe"], case_image(case, packer)))
        system = os.path.join(scratch, "Y")
        os.makedirs(os.path.join(system, "System32"))
        for name, content in case.get("system_files", {}).items():
            with open(os.path.join(system, "System32", name), "wb") as h:
                h.write(content.encode("utf-8"))
        # The host's Windows folder is the root of the system folder's drive.
        for name, content in case.get("windows_files", {}).items():
            with open(os.path.join(system, name), "wb") as h:
                h.write(content.encode("utf-8"))
        args = [headless, "--drive", drive, "--temp", temp, "--cwd", work, "--system", system]
        args += case.get("options", []) + [installer]
        if "switches" in case:
            args += ["--"] + case["switches"]
        try:
            done = subprocess.run(args, capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            # A guard, not a measure: a run that waits on something (a FIFO
            # it should have refused) would otherwise stop every later case.
            return ["no exit after 120 s: the installer waits on something"]
        placeholders = {"{TEMP}": "T:\\", "{CWD}": "C:\\Work", "{SELF}": "S:\\setup.exe",
                        "{SYSTEM}": "Y:\\System32", "{WINDOWS}": "Y:"}
        want = []
        for line in case["transcript"]:
            for k, v in placeholders.items():
                line = line.replace(k, v)
            want.append(line)
        got = done.stdout.decode("utf-8", "replace").splitlines()
        problems = []
        if done.returncode != case.get("exit", 0):
            problems.append("exit status %d, expected %d; stderr:\n%s"
                            % (done.returncode, case.get("exit", 0), done.stderr.decode()))
        if got != want:
            problems.append("transcript differs\n  expected:\n    %s\n  got:\n    %s"
                            % ("\n    ".join(want), "\n    ".join(got)))
        problems += log_problems(case, drive, placeholders)
        # The current folder exists before the run; it is not part of the result.
        tree = read_tree(drive)
        tree.pop("Work/", None)
        want_tree = expected_tree(case.get("tree", {}))
        want_tree.pop("Work/", None)
        if tree != want_tree:
            problems.append("tree of C: differs\n  expected: %s\n  got:      %s"
                            % (json.dumps(want_tree, sort_keys=True), json.dumps(tree, sort_keys=True)))
        if "temp_tree" in case and read_tree(temp) != expected_tree(case["temp_tree"]):
            problems.append("temporary folder differs: %s" % json.dumps(read_tree(temp), sort_keys=True))
        if b"runtime error" in done.stderr or b"Sanitizer" in done.stderr:
            problems.append("sanitizer report:\n" + done.stderr.decode())
        return problems
    finally:
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)


def load_cases(folder):
    cases = []
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path, encoding="utf-8") as h:
            for case in json.load(h):
                case["file"] = os.path.basename(path)
                cases.append(case)
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", required=True)
    parser.add_argument("--cases", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases"))
    parser.add_argument("--only", help="run the cases whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep scratch folders")
    parser.add_argument("--packer", help="sfx-pack, which makes the publishers' builds of the cases that have one")
    a = parser.parse_args()
    passed = failed = 0
    for case in load_cases(a.cases):
        if a.only and a.only not in case["name"]:
            continue
        problems = run_case(case, a.headless, a.keep, a.packer)
        if problems:
            failed += 1
            print("FAIL %s: %s" % (case["file"], case["name"]))
            for p in problems:
                print("  " + p)
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
