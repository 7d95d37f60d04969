#!/usr/bin/env python3
"""Checks the built stub image as a file, without running it.

usage: stub_image_test.py STUB.EXE OBJDUMP WINDRES [SFX-PACK]

- exactly the layout's image size (StubImageSize), and no 50 4B 03 04
  anywhere in it;
- imports from kernel32, user32, advapi32 and msvcrt only;
- the dialog templates, decompiled from the image, exactly as designed
  (ids, classes, styles, positions, texts in Windows-1252);
- MainIcon, the version block, and a manifest asking for
  highestAvailable, declaring DPI awareness and the supported systems;
- the PE checksum right (osslsigncode's figure), and the OS and subsystem
  versions those of Vista, no newer than the oldest system the manifest
  lists, so that no Windows it names refuses to start it;
- with SFX-PACK: the image at the head of an installer keeps a right
  checksum, also when packed from a copy whose checksum was cleared.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installer_layout import IMAGE_SIZE, LAYOUT  # noqa: E402
from stub_texts import TEXTS  # noqa: E402

LOCAL_SIGNATURE = struct.pack("<I", LAYOUT["LocalHeaderSignature"])

ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"}

# supportedOS ids and the versions their systems report.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": (6, 0),  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": (6, 1),  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": (6, 2),  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": (6, 3),  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": (10, 0),  # 10 and 11
}
OLDEST_SYSTEM = (6, 0)


def checksum_problem(image, what):
    """osslsigncode's word on the image's checksum, or None when right."""
    with tempfile.NamedTemporaryFile(suffix=".exe") as h:
        h.write(image)
        h.flush()
        said = subprocess.run(["osslsigncode", "verify", "-in", h.name], capture_output=True, text=True)
    text = said.stdout + said.stderr
    if "invalid PE checksum" in text or "PE checksum" not in text:
        return "%s: PE checksum wrong: %s" % (what, " / ".join(l for l in text.splitlines() if "checksum" in l))
    return None


def packed_image_problems(pack, stub, image):
    problems = []
    field = struct.unpack_from("<I", image, 0x3C)[0] + 24 + 64
    with tempfile.TemporaryDirectory() as work:
        cleared = os.path.join(work, "cleared.exe")
        with open(cleared, "wb") as h:
            h.write(image[:field] + bytes(4) + image[field + 4:])
        os.makedirs(os.path.join(work, "in"))
        with open(os.path.join(work, "in", "a.txt"), "wb") as h:
            h.write(b"alpha\n")
        for what, options in (("built-in image", []), ("--stub with its checksum cleared", ["--stub", cleared])):
            out = os.path.join(work, "setup.exe")
            subprocess.run([pack, "--quiet", "-o", out] + options + [os.path.join(work, "in")], check=True)
            with open(out, "rb") as h:
                head = h.read(IMAGE_SIZE)
            problem = checksum_problem(head, "installer packed with the " + what)
            if problem:
                problems.append(problem)
            elif head != image:
                problems.append("installer packed with the %s: its image is not the stub's" % what)
    return problems

# windres' decompiled form of each template; \351 is é and \340 à in 1252.
TEMPLATES = {
    "MAINDIALOG": r'''"MAINDIALOG" DIALOG 4, 17, 265, 158
STYLE 0x90ca0840
CAPTION "Configuration"
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "&Chemin d'installation :", 100, "STATIC", 0x50020000, 8, 16, 90, 8
  CONTROL "C:\\QZ", 101, "EDIT", 0x50800000, 100, 12, 157, 12
  CONTROL ".", 132, "STATIC", 0x50020000, 8, 32, 250, 8
  CONTROL "&Installer", 1, "BUTTON", 0x50010000, 143, 44, 43, 19
  CONTROL "&Quitter", 2, "BUTTON", 0x50010000, 197, 44, 44, 19
  CONTROL "", 701, "EDIT", 0x50a10804, 8, 68, 250, 68
  CONTROL "", 301, "LISTBOX", 0x50b1008b, 13, 1044, 257, 77
  CONTROL "", 601, "EDIT", 0x50810800, 1, 145, 263, 13
END''',
    "FILEEXIST": r'''"FILEEXIST" DIALOG 13, 19, 194, 56
STYLE 0x90c800c0
EXSTYLE 0x1
CAPTION L"Confirmer l'\351crasement de ..."
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "&Oui", 1, "BUTTON", 0x50010001, 42, 39, 50, 14
  CONTROL "&Non", 2, "BUTTON", 0x50010000, 100, 39, 50, 14
  CONTROL "", 101, "EDIT", 0x50000805, 10, 4, 177, 14
  CONTROL L"Ne p&as demander \340 nouveau", 401, "BUTTON", 0x50010003, 44, 24, 109, 12
END''',
    "PASSWD": r'''"PASSWD" DIALOG 6, 15, 157, 41
STYLE 0x90c008c4
CAPTION "Entrez votre mot de passe..."
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "", 101, "EDIT", 0x50810020, 5, 2, 146, 12
  CONTROL "&Ok", 1, "BUTTON", 0x50010000, 52, 22, 54, 11
END''',
}


def main():
    stub, objdump, windres = sys.argv[1:4]
    problems = []
    with open(stub, "rb") as h:
        image = h.read()
    if len(image) != IMAGE_SIZE:
        problems.append("image is %d bytes, not %d" % (len(image), IMAGE_SIZE))
    if LOCAL_SIGNATURE in image:
        problems.append("local-header signature at offset %d" % image.index(LOCAL_SIGNATURE))

    headers = subprocess.run([objdump, "-p", stub], capture_output=True, text=True, check=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", headers)}
    if not dlls or not dlls <= ALLOWED_DLLS:
        problems.append("imports %s; allowed: %s" % (sorted(dlls), sorted(ALLOWED_DLLS)))
    if "(GUI)" not in headers and "Windows GUI" not in headers:
        problems.append("not a GUI program")
    versions = {}
    for field in ("OSystem", "Subsystem"):
        found = [re.search(r"^%s%sVersion\s+(\d+)" % (part, field), headers, re.M) for part in ("Major", "Minor")]
        versions[field] = tuple(int(m.group(1)) for m in found) if all(found) else None
        if versions[field] != OLDEST_SYSTEM:
            problems.append("%s version %s, not %d.%d" % (field, versions[field], *OLDEST_SYSTEM))
    problem = checksum_problem(image, "stub image")
    if problem:
        problems.append(problem)

    rc = subprocess.run([windres, "-i", stub, "-O", "rc"], capture_output=True, check=True).stdout.decode("latin-1")
    for name, template in TEMPLATES.items():
        if template not in rc:
            start = rc.find('"%s" DIALOG' % name)
            problems.append("template %s differs; built:\n%s" % (name, rc[start:rc.find("END", start) + 3]))
    if '"MAINICON" 14' not in rc:
        problems.append("no group icon MainIcon")
    if 'VALUE "FileDescription", "%s"' % TEXTS["TextFileDescription"] not in rc:
        problems.append("no version block")
    manifest = re.search(rb"<assembly.*?</assembly>", image, re.S)
    if manifest is None:
        problems.append("no manifest")
    else:
        m = manifest.group(0).decode()
        for needed in ('level="highestAvailable"', "<dpiAware", "supportedOS Id="):
            if needed not in m:
                problems.append("manifest lacks %s" % needed)
        listed = [SUPPORTED_OS.get(i, (0, 0)) for i in re.findall(r'supportedOS Id="([^"]+)"', m)]
        if listed and min(listed) < OLDEST_SYSTEM:
            problems.append("the manifest lists a system older than the header's %d.%d" % OLDEST_SYSTEM)
    if len(sys.argv) > 4 and not problems:
        problems += packed_image_problems(sys.argv[4], stub, image)

    for p in problems:
        print("FAIL " + p)
    print("%d passed, %d failed" % (1 if not problems else 0, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
