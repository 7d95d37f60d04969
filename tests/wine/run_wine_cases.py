#!/usr/bin/env python3
"""Runs end-to-end cases against the real stub, the i686 image that ships,
under Wine: in a 32-bit prefix (32-bit Windows) or a 64-bit one (64-bit
Windows, where the stub runs as a 32-bit program: the proposal follows the
32-bit registry view's "C:\\Program Files (x86)", see as_on_64bit_windows).

The cases are the headless tool's (tests/e2e/cases) plus the Wine-only ones
in tests/wine/cases, in the same format; where the behaviour is the same,
the expected transcript and tree are the same.  Each case gets a scratch
folder that Wine sees as drive C: (with the prefix's windows, users and
ProgramData folders linked in, and left out of the tree compared), the
installer on S:, the temporary folder T:\\Temp\\, and C:\\Work as the current
folder, which the placeholders {SELF}, {TEMP} and {CWD} stand for.  SfxDriver plays the user; SfxWatch, inside
the installer, writes the transcript.

Wine-only case fields:
  entries may take "file": NAME, the bytes of a built helper (RunRecorder.exe),
              and "password": TEXT, stored with the traditional ZIP encryption
  sign        true: sign the installer (osslsigncode, throwaway certificate)
  after_sign_append_hex  bytes appended after signing
  run_record  lines the started RunRecorder must write ("COMMAND | FOLDER")
  planted_dlls  names under which a DLL that marks its loading is put beside
              the installer (and beside a copy of SfxDriver, which does not
              restrict its DLL search: the control that the planting works)
  dll_overrides  Wine load orders for the case (native first makes Wine take
              a planted DLL as Windows would)
  planted_loaded_by  the programs expected to have loaded a planted DLL
  locale      the Unix locale the installer runs under ("ja_JP"), from which
              Wine takes the machine's ANSI code page (932 for ja_JP), the
              one names without the UTF-8 flag are read in
Shared fields: system_files (name -> text, or "@HELPER" for a built helper)
  are put in the prefix's system folder for the case and removed after;
  {SYSTEM} is that folder as the installer sees it; windows_files the same
  for the Windows folder, {WINDOWS}.
A case with switches starts the real stub with them; with /S, SfxDriver
fails the case as soon as the installer opens any window (a silent run
must never wait for a click), and the expected transcript keeps no "run"
line: SfxWatch is loaded into the installer by its first window message,
so in a run without a window nothing wraps the start (run_record checks
it instead).
A headless case is skipped, with its reason, when it relies on what only
the headless host can do (--remap, an image of another size), or when it
says Wine differs from Windows there (wine_differs: the reason).
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from installer import build_installer, publisher_image, write_installer  # noqa: E402
from run_cases import expected_tree, lay_before, load_cases, log_problems, read_tree  # noqa: E402
from wine_env import Wine, decode_ansi, windows_path  # noqa: E402

LINKED = ("windows", "users", "ProgramData")
# The temporary folder is not a drive's root, as it never is on Windows: a
# root has no "." entry, so the existence test finds an empty root missing.
PLACEHOLDERS = {"{TEMP}": "T:\\Temp\\", "{CWD}": "C:\\Work", "{SELF}": "S:\\setup.exe",
                "{SYSTEM}": "C:\\windows\\system32", "{WINDOWS}": "C:\\windows"}


def shown_lines(text):
    """The log's lines as the headless transcript shows them: a control
    character inside a line (a name holding a tab) becomes its picture,
    U+2400 + c (U+2421 for DEL), so that the shared cases compare alike."""
    lines = re.split(r"\r?\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return ["".join(chr(0x2421) if c == "\x7f" else chr(0x2400 + ord(c)) if c < " " else c for c in line)
            for line in lines]


def as_on_64bit_windows(case):
    """The case as a 32-bit installer sees it on 64-bit Windows.

    The program-files value that a 32-bit program reads is the 32-bit
    registry view's, "C:\\Program Files (x86)", so the proposal, and what is
    written under it, moves there.  A case that sets the value itself
    (--program-files) is left as it is, and so is a typed destination: it
    spells the folder in its own case ("QZ"), the proposal's is "qz", or the
    one a publisher's build proposes under the program-files folder."""
    if "--program-files" in case.get("options", []):
        return case
    names = ["qz"]
    publisher = case.get("publisher", [])
    if "--destination" in publisher and publisher[publisher.index("--destination") + 1].startswith("\\"):
        names = [publisher[publisher.index("--destination") + 1].strip("\\")]
    case = dict(case)
    for name in names:
        proposal, moved = "C:\\Program Files\\" + name, "C:\\Program Files (x86)\\" + name
        folder, moved_folder = "Program Files/" + name, "Program Files (x86)/" + name
        for key in ("transcript", "run_record", "log"):
            if key in case:
                case[key] = [line.replace(proposal, moved) for line in case[key]]
        for key in ("tree", "before"):
            if key in case:
                case[key] = {(moved_folder + path[len(folder):] if path.startswith(folder) else path): value
                             for path, value in case[key].items()}
    return case


def is_silent(case):
    """The installer's rule: a word of its line that begins with /S (or /V,
    as /VERYSILENT), after a blank or a quote, in any case, whatever else
    the line holds."""
    line = " " + " ".join(case.get("switches", []))
    return re.search(r'[ \t"]/[sSvV]', line) is not None


def skip_reason(case):
    options = case.get("options", [])
    if "--remap" in options:
        return "RemapMode is fixed when the stub is built; the real stub has it off"
    return case.get("wine_differs")


class Signer:
    """A throwaway self-signed code-signing certificate, made once."""

    def __init__(self, folder):
        self.key = os.path.join(folder, "key.pem")
        self.cert = os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Test Installateur", "-keyout", self.key, "-out", self.cert],
                       check=True, capture_output=True)

    def sign(self, unsigned, signed):
        subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key,
                        "-n", "Installateur", "-in", unsigned, "-out", signed],
                       check=True, capture_output=True)


def crc_step(register, byte):
    """One raw CRC-32 register step, as the ZIP key schedule uses it."""
    return ~zlib.crc32(bytes([byte]), ~register & 0xFFFFFFFF) & 0xFFFFFFFF


def zip_encrypt(plain, password, check_byte):
    """The traditional ZIP encryption (APPNOTE 6.1) of a stored entry's data,
    behind its 12-byte header; a fixed header keeps the fixture stable."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_step(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for b in password.encode("cp1252"):
        update(b)
    out = bytearray()
    for b in bytes(range(11)) + bytes([check_byte]) + plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(b)
    return bytes(out)


def resolve_entries(recipe, tools):
    for e in recipe.get("entries", []):
        if "file" in e:
            with open(os.path.join(tools, e.pop("file")), "rb") as h:
                e["hex"] = h.read().hex()
        if "password" in e:
            plain = e.pop("text").encode("cp1252")
            crc = zlib.crc32(plain)
            e["hex"] = zip_encrypt(plain, e.pop("password"), crc >> 24).hex()
            e["crc"] = crc
            e["uncompressed_size"] = len(plain)  # the data is the 12-byte header and the ciphertext
            e["flags"] = e.get("flags", 0) | 1


def expected_content(value, tools):
    if isinstance(value, str) and value.startswith("@"):
        with open(os.path.join(tools, value[1:]), "rb") as h:
            return "hex:" + h.read().hex()
    return value


# sfx-pack, for the cases of a publisher's build (--packer).
PACKER = None


def make_installer(case, stub, tools, scratch, signer):
    recipe = json.loads(json.dumps(case["recipe"]))
    resolve_entries(recipe, tools)
    if "publisher" in case:
        stub = publisher_image(case["publisher"], PACKER)
    blob = build_installer(recipe, image=stub)
    os.makedirs(os.path.join(scratch, "S"))
    installer = os.path.join(scratch, "S", "setup.exe")
    if case.get("sign"):
        unsigned = os.path.join(scratch, "unsigned.exe")
        with open(unsigned, "wb") as h:
            h.write(blob)
        signer.sign(unsigned, installer)
        with open(installer, "ab") as h:
            h.write(bytes.fromhex(case.get("after_sign_append_hex", "")))
    else:
        write_installer(installer, blob)
    return installer


def lay_drive(case, wine, scratch):
    drive = os.path.join(scratch, "C")
    os.makedirs(os.path.join(drive, "Work"))
    os.makedirs(os.path.join(scratch, "T", "Temp"))
    for name in LINKED:
        os.symlink(os.path.join(wine.drive_c, name), os.path.join(drive, name))
    lay_before(case, drive)
    return drive


def wait_for_record(path, lines, seconds=15):
    """The started program runs on its own; give it time to write."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as h:
                got = shown_lines(h.read().decode("utf-8", "replace"))
            if len(got) >= lines:
                return got
        time.sleep(0.1)
    if os.path.exists(path):
        with open(path, "rb") as h:
            return h.read().decode("utf-8", "replace").splitlines()
    return []


def plant_dlls(case, tools, scratch, extra_env):
    """Returns the driver to run: a copy beside the planted DLLs."""
    folder = os.path.join(scratch, "S")
    for name in case["planted_dlls"]:
        shutil.copy(os.path.join(tools, "PlantedDll.dll"), os.path.join(folder, name))
    for name in ("SfxDriver.exe", "SfxWatch.dll"):
        shutil.copy(os.path.join(tools, name), os.path.join(folder, name))
    extra_env["SFX_PLANTED_MARK"] = windows_path(os.path.join(scratch, "planted.txt"))
    extra_env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + case.get("dll_overrides", "")
    return os.path.join(folder, "SfxDriver.exe")


def check_planted(case, scratch):
    mark = os.path.join(scratch, "planted.txt")
    loaded_by = set()
    if os.path.exists(mark):
        with open(mark, "rb") as h:
            loaded_by = {line.rsplit("\\", 1)[-1] for line in decode_ansi(h.read()).splitlines()}
    want = set(case.get("planted_loaded_by", []))
    if loaded_by != want:
        return ["planted DLLs were loaded by %s, expected by %s" % (sorted(loaded_by), sorted(want))]
    return []


def lay_system_files(case, wine, tools):
    """Puts the case's files in the prefix's system folder (both of them on
    a 64-bit prefix: a 32-bit stub sees syswow64 as its system32) and in its
    Windows folder; returns what to remove afterwards."""
    laid = []
    files = [(name, content, ("system32", "syswow64")) for name, content in case.get("system_files", {}).items()]
    files += [(name, content, ("",)) for name, content in case.get("windows_files", {}).items()]
    for name, content, folders in files:
        data = bytes.fromhex(expected_content(content, tools)[4:]) if content.startswith("@") \
            else content.encode("cp1252")
        for folder in folders:
            path = os.path.join(wine.drive_c, "windows", folder)
            if os.path.isdir(path) and not os.path.exists(os.path.join(path, name)):
                with open(os.path.join(path, name), "wb") as h:
                    h.write(data)
                laid.append(os.path.join(path, name))
    return laid


# What Xlib prints when the X server refuses a request of Wine's display
# driver; the program that made it is ended by it.
X_PROTOCOL_ERROR = "X Error of failed request"
# No case runs in less: Wine starts the driver, which starts the installer.
WINE_START_SECONDS = 1.0
# A case's whole run, Wine's start included; SfxDriver gives the installer
# 60 s of its own.
CASE_SECONDS = 150
# How a run that Wine never ended is reported.
WINE_HUNG = "Wine did not end the run"
# Cases that may hang even after a restart before the run stops.
HUNG_CASES_AT_MOST = 2


def locale_env(case, wine):
    """The environment that gives a case its own Unix locale, compiled
    with localedef into the prefix (a machine may have only C and C.UTF-8
    installed); nothing for a case without one."""
    if "locale" not in case:
        return {}
    folder = os.path.join(wine.prefix, "unix-locales")
    name = case["locale"] + ".UTF-8"
    if not os.path.isdir(os.path.join(folder, name)):
        os.makedirs(folder, exist_ok=True)
        made = subprocess.run(["localedef", "-i", case["locale"], "-f", "UTF-8", os.path.join(folder, name)],
                              capture_output=True)
        if not os.path.isdir(os.path.join(folder, name)):
            raise RuntimeError("localedef could not make the locale %s (scripts/install-deps.sh installs locales): %s"
                               % (name, made.stderr.decode(errors="replace")[-300:]))
    return {"LOCPATH": folder, "LC_ALL": name}


def run_case(case, wine, stub, tools, signer, keep):
    scratch = tempfile.mkdtemp(prefix="sfx-wine-")
    laid = lay_system_files(case, wine, tools)
    try:
        drive = lay_drive(case, wine, scratch)
        make_installer(case, stub, tools, scratch, signer)
        log = os.path.join(scratch, "transcript.txt")
        record = os.path.join(scratch, "run-record.txt")
        wine.env["SFX_RUN_RECORD"] = windows_path(record)
        wine.map_drive("c", drive)
        wine.map_drive("s", os.path.join(scratch, "S"))
        wine.map_drive("t", os.path.join(scratch, "T"))
        driver = os.path.join(tools, "SfxDriver.exe")
        extra_env = locale_env(case, wine)
        if "planted_dlls" in case:
            driver = plant_dlls(case, tools, scratch, extra_env)
        args = [windows_path(driver), "--log", windows_path(log),
                "--cwd", "C:\\Work", "--temp", PLACEHOLDERS["{TEMP}"]] + case.get("options", []) + ["S:\\setup.exe"]
        silent = is_silent(case)
        if silent:
            args[1:1] = ["--no-window"]
        if "switches" in case:
            args += ["--"] + case["switches"]
        try:
            done = wine.run(args, timeout=CASE_SECONDS, check=False, extra_env=extra_env)
        finally:
            wine.restore_drive_c()
        problems = []
        if done.hung is not None:
            problems.append("%s in %d s; the session's processes then:\n    %s"
                            % (WINE_HUNG, CASE_SECONDS, "\n    ".join(done.hung) or "none"))
        want_exit = case.get("exit", 0)
        if done.returncode != want_exit:
            problems.append("exit status %d, expected %d; stderr:\n%s"
                            % (done.returncode, want_exit, done.stderr.decode(errors="replace")[-3000:]))
        want = []
        for line in case["transcript"]:
            for k, v in PLACEHOLDERS.items():
                line = line.replace(k, v)
            if not (silent and line.startswith("run ")):
                want.append(line)
        got = []
        if os.path.exists(log):
            with open(log, "rb") as h:
                got = shown_lines(h.read().decode("utf-8", "replace"))
        if got != want:
            problems.append("transcript differs\n  expected:\n    %s\n  got:\n    %s"
                            % ("\n    ".join(want), "\n    ".join(got)))
        if "run_record" in case:
            rec = wait_for_record(record, len(case["run_record"]))
            want_rec = []
            for line in case["run_record"]:
                for k in ("{SELF}", "{SYSTEM}", "{WINDOWS}"):
                    line = line.replace(k, PLACEHOLDERS[k])
                want_rec.append(line)
            if rec != want_rec:
                problems.append("started program recorded %s, expected %s" % (rec, want_rec))
        if "planted_dlls" in case:
            problems += check_planted(case, scratch)
        problems += log_problems(case, drive, PLACEHOLDERS)
        tree = read_tree(drive)
        for name in LINKED + ("Work",):
            tree.pop(name, None)
            tree.pop(name + "/", None)
        want_tree = {k: expected_content(v, tools) for k, v in expected_tree(case.get("tree", {})).items()}
        want_tree.pop("Work/", None)
        if tree != want_tree:
            problems.append("tree of C: differs\n  expected: %s\n  got:      %s"
                            % (json.dumps(want_tree, sort_keys=True)[:3000], json.dumps(tree, sort_keys=True)[:3000]))
        if "temp_tree" in case:
            temp_tree = read_tree(os.path.join(scratch, "T", "Temp"))
            if temp_tree != expected_tree(case["temp_tree"]):
                problems.append("temporary folder differs: %s" % json.dumps(temp_tree, sort_keys=True))
        stderr = done.stderr.decode(errors="replace")
        if problems and X_PROTOCOL_ERROR in stderr and X_PROTOCOL_ERROR not in "".join(problems):
            problems.append("Wine's display driver: %s" % stderr[stderr.index(X_PROTOCOL_ERROR):][:300])
        return problems
    finally:
        for path in laid:
            os.remove(path)
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the i686 build folder (stub.exe, tests/wine)")
    parser.add_argument("--bits", type=int, choices=(32, 64), default=32,
                        help="a 32-bit prefix (32-bit Windows) or a 64-bit one (64-bit Windows)")
    parser.add_argument("--cases", nargs="*", default=[os.path.join(HERE, "..", "e2e", "cases"),
                                                       os.path.join(HERE, "cases")])
    parser.add_argument("--prefix", default=os.path.join(tempfile.gettempdir(), "sfx-wine-prefix"))
    parser.add_argument("--only", help="run the cases whose name contains this")
    parser.add_argument("--keep", action="store_true", help="keep scratch folders")
    parser.add_argument("--write-installer", nargs=2, metavar=("CASE", "OUT"),
                        help="only write the installer of the named case (for sfx-headless)")
    parser.add_argument("--packer", help="sfx-pack, which makes the publishers' builds of the cases that have one")
    a = parser.parse_args()
    global PACKER
    PACKER = a.packer

    with open(os.path.join(a.build, "stub.exe"), "rb") as h:
        stub = h.read()
    tools = os.path.join(a.build, "tests", "wine")
    if a.write_installer:
        name, out = a.write_installer
        case = [c for folder in a.cases for c in load_cases(folder) if c["name"] == name][0]
        scratch = tempfile.mkdtemp(prefix="sfx-wine-write-")
        signer = Signer(scratch) if case.get("sign") else None
        shutil.copy(make_installer(case, stub, tools, scratch, signer), out)
        shutil.rmtree(scratch)
        return 0
    print("running the stub of %s under Wine in a %d-bit prefix" % (a.build, a.bits))
    started = time.time()
    wine = Wine(a.prefix, a.bits)
    work = tempfile.mkdtemp(prefix="sfx-wine-sign-")
    signer = Signer(work)
    passed = failed = skipped = hung_twice = 0
    try:
        cases = []
        for folder in a.cases:
            cases += load_cases(folder)
        for case in cases:
            if a.only and a.only not in case["name"]:
                continue
            reason = skip_reason(case)
            if reason:
                skipped += 1
                print("skip %s: %s (%s)" % (case["file"], case["name"], reason))
                continue
            if a.bits == 64:
                case = as_on_64bit_windows(case)
            t0 = time.time()
            problems = run_case(case, wine, stub, tools, signer, a.keep)
            if any(X_PROTOCOL_ERROR in p for p in problems):
                # Under a slow emulated loader, Wine's virtual desktop can
                # be closing down, its last program gone, just as the next
                # case's first window is made in it; the window's parent
                # is then gone ("BadWindow" from X_CreateWindow) and the
                # program dies with it.  That says nothing of the stub: the
                # case runs once more, in a desktop started afresh.
                print("retry %s: %s (an X error from Wine's display driver)" % (case["file"], case["name"]))
                problems = run_case(case, wine, stub, tools, signer, a.keep)
            elif any(p.startswith(WINE_HUNG) for p in problems):
                # Seen once on a fresh machine: every run of a prefix's
                # session hung from its first case on, with nothing written,
                # while the other prefixes' sessions ran the same stub.  A
                # session that hangs once is not trusted again: all its
                # programs and its server are ended, and the case runs once
                # more in a session started afresh.
                print("retry %s: %s (%s)" % (case["file"], case["name"], problems[0]))
                wine.restart()
                problems = run_case(case, wine, stub, tools, signer, a.keep)
            elif problems and time.time() - t0 < WINE_START_SECONDS:
                # A case that failed before Wine could have started its
                # program (seen once: exit status 1 in 0.1 s, nothing on
                # stderr, nothing written) says nothing of the stub either:
                # it runs once more, and must pass then.
                print("retry %s: %s (Wine ended the run before its program started)" % (case["file"], case["name"]))
                problems = run_case(case, wine, stub, tools, signer, a.keep)
            if problems:
                failed += 1
                print("FAIL %s: %s (%.1fs)" % (case["file"], case["name"], time.time() - t0))
                for p in problems:
                    print("  " + p)
                if any(p.startswith(WINE_HUNG) for p in problems):
                    hung_twice += 1
                    if hung_twice == HUNG_CASES_AT_MOST:
                        # Every further case would take two full waits and
                        # the run would end at CTest's limit, unexplained.
                        print("stopped: Wine hung in %d cases, even in a session started afresh; "
                              "the cases after this one were not run" % hung_twice)
                        break
                    wine.restart()  # the next case in a session of its own
            else:
                passed += 1
            sys.stdout.flush()
    finally:
        wine.close()
        shutil.rmtree(work, ignore_errors=True)
    print("Wine cases took %.0f s" % (time.time() - started))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
