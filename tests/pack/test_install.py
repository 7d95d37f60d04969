#!/usr/bin/env python3
"""The installed tools work without the source tree: cmake --install into a
fresh prefix, then, from a folder outside the source tree, pack a folder
with the installed sfx-pack and its built-in stub image (no --stub), check
the installer with its --test, and install it with the installed
sfx-headless.

    test_install.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from installer_layout import IMAGE_SIZE  # noqa: E402


def run(args, cwd):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = result.stdout.decode('utf-8', 'replace')
    if result.returncode != 0:
        sys.exit('%s failed (%d):\n%s' % (' '.join(args), result.returncode, output))
    return output


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix='sfx-install-test-')
    try:
        prefix = os.path.join(work, 'prefix')
        run(['cmake', '--install', build, '--prefix', prefix], cwd=work)
        pack = os.path.join(prefix, 'bin', 'sfx-pack')
        headless = os.path.join(prefix, 'bin', 'sfx-headless')
        folder = os.path.join(work, 'produit')
        os.makedirs(os.path.join(folder, 'docs'))
        with open(os.path.join(folder, '!!licence.txt'), 'wb') as f:
            f.write(b'd\r\nLicence du produit\r\n')
        with open(os.path.join(folder, 'docs', 'guide.txt'), 'wb') as f:
            f.write(b'Guide\r\n' * 500)
        run([pack, '-o', 'setup.exe', 'produit'], cwd=work)
        tested = run([pack, '--test', 'setup.exe'], cwd=work)
        if 'entries verified' not in tested:
            sys.exit('the installed packer did not verify its installer:\n' + tested)
        drive, temp = os.path.join(work, 'drive'), os.path.join(work, 'temp')
        os.makedirs(drive)
        os.makedirs(temp)
        transcript = run([headless, '--drive', drive, '--temp', temp, '--dest', 'C:\\X', 'setup.exe'], cwd=work)
        with open(os.path.join(drive, 'X', 'docs', 'guide.txt'), 'rb') as f:
            if f.read() != b'Guide\r\n' * 500 or 'box ' in transcript:
                sys.exit('the installed installer did not install:\n' + transcript)
        with open(os.path.join(work, 'setup.exe'), 'rb') as f:
            image = f.read(IMAGE_SIZE)
        if not image.startswith(b'MZ'):
            sys.exit('the built-in stub image is not a Windows program')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
