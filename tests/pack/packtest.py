"""Shared helpers for the packer's tests: running sfx-pack and the headless
installer, making small source trees, reading trees back, and walking an
installer's local headers the way the installer does.

The programs come from the environment (SFX_PACK, SFX_HEADLESS), which CTest
sets to the targets it just built.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from installer_layout import ARCHIVE_START, IMAGE_SIZE, LAYOUT  # noqa: E402,F401

# The signatures of the records the tests write by hand.
LOCAL_SIG = LAYOUT['LocalHeaderSignature']
CENTRAL_SIG = LAYOUT['CentralDirectorySignature']
END_SIG = LAYOUT['EndRecordSignature']

PACK = os.environ.get('SFX_PACK', 'build/native/sfx-pack')
HEADLESS = os.environ.get('SFX_HEADLESS', 'build/native/sfx-headless-san')

# A tree with what tends to break packers: nested and empty folders, an empty
# file, accented names, a file larger than the installer's 32 KiB chunks that
# deflates, and random bytes that do not (stored).
SAMPLE_FILES = {
    'hello.txt': b'Bonjour\r\n',
    'empty.txt': b'',
    'docs/lisez-moi.txt': b'Lisez-moi\n' * 40,
    'docs/r\u00e9sum\u00e9 \u00e9t\u00e9.txt': 'caf\u00e9 cr\u00e8me\n'.encode('utf-8'),
    'data/deep/er/big.txt': b''.join(b'line %06d of a compressible file\n' % i for i in range(4000)),
    'data/random.bin': random.Random(1).randbytes(40000),
    'data/chunk-edge.bin': bytes(range(256)) * 128 + b'!',
}
SAMPLE_EMPTY_FOLDERS = ['vide', 'data/aussi vide']


def run(args, env=None, check=False, input_bytes=None, timeout=None, cwd=None):
    full_env = dict(os.environ)
    full_env.pop('SOURCE_DATE_EPOCH', None)
    if env:
        full_env.update(env)
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                            input=input_bytes, timeout=timeout, cwd=cwd)
    if check and result.returncode != 0:
        raise AssertionError('%s failed (%d):\n%s%s' % (' '.join(map(str, args)), result.returncode,
                                                      result.stdout.decode(errors='replace'),
                                                      result.stderr.decode(errors='replace')))
    return result


def write_tree(root, files, empty_folders=()):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    for folder in empty_folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    return root


def read_tree(root, encoding='utf-8'):
    """Files (name -> bytes) and folders (set of names) under root, with
    names decoded from the bytes the tool under test wrote."""
    files, folders = {}, set()
    broot = os.fsencode(root)
    for dirpath, dirnames, filenames in os.walk(broot):
        rel = os.path.relpath(dirpath, broot)
        prefix = '' if rel == b'.' else rel.decode(encoding) + '/'
        for d in dirnames:
            folders.add(prefix + d.decode(encoding))
        for n in filenames:
            with open(os.path.join(dirpath, n), 'rb') as f:
                files[prefix + n.decode(encoding)] = f.read()
    return files, folders


def tree_of(files, empty_folders=()):
    """What read_tree gives for a tree written by write_tree."""
    folders = set(empty_folders)
    for name in list(files) + list(empty_folders):
        parts = name.split('/')
        for i in range(1, len(parts)):
            folders.add('/'.join(parts[:i]))
    return dict(files), folders


def little16(data, pos):
    return struct.unpack_from('<H', data, pos)[0]


def little32(data, pos):
    return struct.unpack_from('<I', data, pos)[0]


def walk_local_headers(data):
    """The installer's view: headers from the archive start, each next one
    right after the previous entry's data.  Returns the headers as dicts and
    the signature found where the walk stopped."""
    headers, pos = [], ARCHIVE_START
    while pos + 30 <= len(data) and data[pos:pos + 4] == b'PK\x03\x04':
        flags, method, time, date, crc, packed, size, name_len, extra_len = struct.unpack_from(
            '<HHHHIIIHH', data, pos + 6)
        headers.append(dict(offset=pos, flags=flags, method=method, time=time, crc=crc, packed=packed,
                            size=size, name=data[pos + 30:pos + 30 + name_len],
                            extra=data[pos + 30 + name_len:pos + 30 + name_len + extra_len]))
        pos += 30 + name_len + extra_len + packed
    return headers, data[pos:pos + 4]


class PackTestCase(unittest.TestCase):
    """A scratch folder per test, with a zero-filled stub image in it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='sfx-pack-test-')
        self.stub = os.path.join(self.tmp, 'stub.bin')
        with open(self.stub, 'wb') as f:
            f.write(bytes(IMAGE_SIZE))
        self.count = 0

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def fresh(self, stem):
        self.count += 1
        return self.path('%s-%d' % (stem, self.count))

    def sample_tree(self, files=None, empty_folders=None):
        root = self.fresh('src')
        os.makedirs(root)
        return write_tree(root, SAMPLE_FILES if files is None else files,
                          SAMPLE_EMPTY_FOLDERS if empty_folders is None else empty_folders)

    def pack(self, *args, env=None):
        """Packs into a new installer with the first version's form of the
        command line; returns the installer's path."""
        out = self.fresh('setup') + '.exe'
        run([PACK, '-o', out, '--stub', self.stub, '--quiet'] + list(args), env=env, check=True)
        return out

    def pack_fails(self, *args, env=None, status=1, stub=None):
        """Runs a packing that must be refused; returns its stderr."""
        out = self.fresh('refused') + '.exe'
        before = set(os.listdir(self.tmp))
        result = run([PACK, '-o', out, '--stub', stub or self.stub] + list(args), env=env)
        self.assertEqual(result.returncode, status, result.stderr.decode(errors='replace'))
        self.assertFalse(os.path.exists(out), 'a refused packing left an installer')
        self.assertEqual(set(os.listdir(self.tmp)) - before, set(), 'a refused packing left files behind')
        return result.stderr.decode('utf-8', errors='replace')

    def install(self, installer, passwords=(), extra=(), exit_code=0):
        """Runs the headless installer into C:\\X, which must end with
        exit_code; returns the transcript and the installed tree (names read
        as UTF-8, the form the headless host keeps them in)."""
        drive, temp = self.fresh('drive'), self.fresh('temp')
        os.makedirs(drive)
        os.makedirs(temp)
        args = [HEADLESS, '--drive', drive, '--temp', temp, '--dest', 'C:\\X']
        for p in passwords:
            args += ['--password', p]
        result = run(args + list(extra) + [installer])
        self.assertEqual(result.returncode, exit_code, result.stdout.decode(errors='replace'))
        self.last_temp = temp
        target = os.path.join(drive, 'X')
        tree = read_tree(target) if os.path.isdir(target) else ({}, set())
        return result.stdout.decode('utf-8'), tree

    def unzip(self, installer, password=None):
        """Extracts with Info-ZIP unzip, in a UTF-8 locale, where it writes
        names as UTF-8 (in the C locale it turns a UTF-8 name into its own
        escapes); it must exit 0, without a warning about the bytes in
        front: the installer's offsets count from the file's start."""
        target = self.fresh('unzipped')
        args = ['unzip', '-q', '-o']
        if password is not None:
            args += ['-P', password]
        result = run(args + [installer, '-d', target], env={'LC_ALL': 'C.UTF-8'})
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors='replace'))
        return read_tree(target, 'utf-8')

    def check_installer(self, installer, *args):
        return run([PACK, '--test', installer] + list(args))

    def assertInstallerPasses(self, installer, *args):
        result = self.check_installer(installer, *args)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors='replace'))
        self.assertIn(b'entries verified', result.stdout)

    def assertCleanInstall(self, transcript):
        boxes = [line for line in transcript.splitlines() if line.startswith('box ')]
        self.assertEqual(boxes, [], transcript)


def main():
    unittest.main(argv=None)
