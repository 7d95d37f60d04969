#!/usr/bin/env python3
"""The packer and the installer agree, and the packer never harms its inputs:

- Differential: one table of entry names, and one set of installers (the
  end-to-end recipes, damaged ones included, and a few more), each judged by
  the packer (packing a ZIP that holds the name; --test on the installer)
  and by the headless installer; the verdicts must be the same.
- Errors: every refusal exits 1 with one line naming the file and the
  reason, leaves no output and no temporary file, and leaves the inputs
  as they were; the output is never one of the inputs, whatever its name.
- Overlap: a ZIP whose entries share bytes, or whose local headers tell
  another story than its central directory, is refused.
- Streaming: entries above the size compressed in one piece (lowered here
  through the packer's hidden SFX_PACK_WHOLE_LIMIT) install and unzip to
  the same bytes.

    test_pack_rules.py [GROUP]
"""
import glob
import hashlib
import json
import os
import random
import socket
import stat
import struct
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'e2e'))
sys.path.insert(0, os.path.join(HERE, '..'))
from stub_texts import text  # noqa: E402
from installer import build_installer  # noqa: E402
from packtest import (CENTRAL_SIG, END_SIG, IMAGE_SIZE, LOCAL_SIG, PACK, PackTestCase, main, read_tree, run,  # noqa: E402
                      tree_of, walk_local_headers, write_tree)

# A name that leaves the folder, and one Windows cannot hold.
REFUSED_NAME_CAPTIONS = (text('TextUnsafeNameCaption'), text('TextInvalidNameCaption'))

# name, refused by the installer, refused by the packer only (Windows could
# not create it, or two entries would collide), why
NAMES = [
    ('ok.txt', False, False, 'plain'),
    ('docs/guide.txt', False, False, 'in a folder'),
    ('com10.txt', False, False, 'not a device: two digits'),
    ('console.txt', False, False, 'not a device: longer stem'),
    ('lpt.txt', False, False, 'not a device: no digit'),
    ('a..b.txt', False, False, 'dots inside a name'),
    ('.hidden', False, False, 'a leading dot'),
    ('\u00e9t\u00e9.txt', False, False, 'Windows-1252 letters'),
    ('\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt', False, False, 'Greek letters, stored as UTF-8'),
    ('\u65e5\u672c/\U0001f600.txt', False, False, 'Japanese and an emoji, stored as UTF-8'),
    ('conin$.txt', True, False, 'console input device'),
    ('CONOUT$', True, False, 'console output device'),
    ('com0.log', True, False, 'COM0'),
    ('LPT0', True, False, 'LPT0'),
    ('COM\u00b9.txt', True, False, 'COM with a superscript one'),
    ('lpt\u00b2', True, False, 'LPT with a superscript two'),
    ('Com\u00b3.dat', True, False, 'COM with a superscript three'),
    ('nul', True, False, 'NUL'),
    ('aux .txt', True, False, 'AUX before spaces'),
    ('a/prn/b.txt', True, False, 'a device as a folder'),
    ('../x.txt', True, False, 'parent'),
    ('a/../../x.txt', True, False, 'parent deeper'),
    ('.. /x.txt', True, False, 'parent with a space'),
    ('.../x.txt', True, False, 'three dots'),
    ('x./y.txt', True, False, 'trailing dot'),
    ('x /y.txt', True, False, 'trailing space'),
    ('C:x.txt', True, False, 'drive'),
    ('a.txt:stream', True, False, 'alternate data stream'),
    ('/abs.txt', True, False, 'absolute'),
    ('what?.txt', True, False, 'a wildcard Windows does not allow'),
    ('a|b.txt', True, False, 'a pipe Windows does not allow'),
    ('tab\there.txt', True, False, 'a control character'),
    ('a//b.txt', False, True, 'an empty component'),
    ('a/./b.txt', False, True, 'a "." component, which hides a duplicate'),
    ('\u0414\u043e\u043a./x.txt', True, False, 'a Cyrillic folder ending in a dot'),
    ('\u0444\u0430\u0439\u043b?.txt', True, False, 'a wildcard after Cyrillic letters'),
]


def entry_named(name):
    """A recipe entry whose name is stored as the packer stores it."""
    if name.isascii():
        return {'name': name, 'text': 'x'}
    return {'name_utf8': name, 'text': 'x'}

# Installers the two judge differently on purpose, by the recipe's name:
# the packer is stricter than the installer where the outcome depends on
# something only the publisher can fix.
PACKER_STRICTER = {
    'a name cut by a NUL byte is used up to the NUL, and the next header is still found':
        'the installer writes the cut name silently; the publisher must hear of it',
}
# ...and where the outcome depends on the user's machine, not the installer.
DEPENDS_ON_DESTINATION = {
    'a name of 258 bytes fits the name buffer; its path is too long for Windows and is reported':
        'whether the path fits depends on the destination the user types',
    'a post-install command too long to hold is refused with a box, not cut':
        'the command line holds the destination folder and the installer\'s own path',
    'post-install command whose arguments make the line too long to hold: the box, nothing started':
        'the command line holds the destination folder and the installer\'s own path',
}


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def digest(path):
    h = hashlib.sha256()
    for root, dirs, files in sorted(os.walk(path)) if os.path.isdir(path) else [('', [], [path])]:
        for n in sorted(files):
            full = os.path.join(root, n)
            h.update(full.encode() + read(full))
    return h.hexdigest()


class Differential(PackTestCase):
    def headless_boxes(self, installer, passwords=()):
        drive, temp = self.fresh('drive'), self.fresh('temp')
        os.makedirs(drive)
        os.makedirs(temp)
        args = [os.environ.get('SFX_HEADLESS', 'build/native/sfx-headless-san'), '--drive', drive, '--temp', temp,
                '--dest', 'C:\\D']
        for p in passwords:
            args += ['--password', p]
        result = run(args + [installer])
        boxes = [line for line in result.stdout.decode('utf-8').splitlines() if line.startswith('box ')]
        # A clean installation exits 0, and so does one whose only box is
        # about the post-install command: every entry is in place.
        about_entries = [box for box in boxes if text('TextCommandTooLongMessage') not in box]
        self.assertEqual(result.returncode == 0, not about_entries, result.stdout.decode('utf-8'))
        return boxes

    def test_names(self):
        for name, installer_refuses, packer_only, why in NAMES:
            with self.subTest(name=name, why=why):
                installer = self.fresh('raw') + '.exe'
                with open(installer, 'wb') as f:
                    f.write(build_installer({'entries': [entry_named(name)]}))
                boxes = self.headless_boxes(installer)
                self.assertEqual(any(c in b for b in boxes for c in REFUSED_NAME_CAPTIONS), installer_refuses, boxes)
                tested = self.check_installer(installer)
                self.assertEqual(tested.returncode != 0, installer_refuses, tested.stdout)
                archive = self.fresh('names') + '.zip'
                with zipfile.ZipFile(archive, 'w') as z:
                    z.writestr(name, b'x')
                packed = run([PACK, '-o', self.fresh('out') + '.exe', '--stub', self.stub, '--quiet', archive])
                self.assertEqual(packed.returncode != 0, installer_refuses or packer_only, packed.stderr)

    def installers(self):
        """(label, installer bytes, passwords): every end-to-end recipe that
        needs no prepared destination, and damage no recipe there shows."""
        cases = []
        for path in sorted(glob.glob(os.path.join(HERE, '..', 'e2e', 'cases', '*.json'))):
            with open(path, encoding='utf-8') as f:
                for case in json.load(f):
                    passwords = {e['password'] for e in case['recipe'].get('entries', []) if 'password' in e}
                    if 'before' not in case and len(passwords) <= 1:
                        cases.append((case['name'], build_installer(case['recipe']), sorted(passwords)))
        three = [{'name': n, 'text': n * 20} for n in ('a.txt', 'b.txt', 'c.txt')]
        record_b = 30 + len('b.txt') + len('b.txt' * 20)
        jump = [dict(three[0], extra_length=record_b)] + three[1:]
        cases.append(('an extra-field length that jumps over a whole record', build_installer({'entries': jump}), []))
        sound = bytearray(build_installer({'entries': three}))
        count = sound.rindex(b'PK\x05\x06') + 10
        sound[count:count + 4] = struct.pack('<HH', 4, 4)
        cases.append(('an end record that counts one entry more', bytes(sound), []))
        src = self.sample_tree()
        cases.append(('an installer the packer made', read(self.pack(src)), []))
        return cases

    def test_installers(self):
        for label, data, passwords in self.installers():
            with self.subTest(case=label):
                installer = self.fresh('case') + '.exe'
                with open(installer, 'wb') as f:
                    f.write(data)
                installs_cleanly = not self.headless_boxes(installer, passwords)
                args = [installer] + sum((['--password', p] for p in passwords), [])
                tested = self.check_installer(*args)
                listed = run([PACK, '--list', installer])
                if label in PACKER_STRICTER:
                    self.assertTrue(installs_cleanly)
                    self.assertNotEqual(tested.returncode, 0)
                elif label not in DEPENDS_ON_DESTINATION:
                    self.assertEqual(tested.returncode == 0, installs_cleanly,
                                     tested.stdout.decode('utf-8', 'replace'))
                # --list fails exactly where the walk itself fails.
                if listed.returncode != 0:
                    self.assertFalse(installs_cleanly)


class Errors(PackTestCase):
    def setUp(self):
        super().setUp()
        self.src = self.sample_tree({'a.txt': b'alpha\n', 'sub/b.txt': b'beta\n'}, [])
        self.licence = self.path('licence.txt')
        with open(self.licence, 'w') as f:
            f.write('Licence\n')
        self.password_file = self.path('password.txt')
        with open(self.password_file, 'w') as f:
            f.write('secret\n')
        self.zip = self.path('input.zip')
        with zipfile.ZipFile(self.zip, 'w') as z:
            z.writestr('z.txt', b'zed\n')
        self.folder = self.path('a-folder')
        os.makedirs(self.folder)

    def refused(self, args, output=None):
        """Runs a packing that must be refused: exit 1, one line on stderr,
        no output, no temporary file, every input as it was."""
        output = output or self.fresh('refused') + '.exe'
        watched = [self.src, self.licence, self.password_file, self.zip, self.stub, output]
        # Only files and folders are read: reading a FIFO would wait for a writer.
        before_files = {p: digest(p) for p in watched if os.path.isfile(p) or os.path.isdir(p)}
        before_listing = sorted(os.listdir(self.tmp))
        result = run([PACK, '-o', output] + args, timeout=60)
        stderr = result.stderr.decode('utf-8', 'replace')
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(len(stderr.splitlines()), 1, stderr)
        self.assertEqual({p: digest(p) for p in before_files}, before_files, 'an input was changed')
        self.assertEqual(sorted(os.listdir(self.tmp)), before_listing, 'a refused packing left files behind')
        folder = os.path.dirname(output)
        partials = [n for n in os.listdir(folder) if '.partial-' in n] if os.path.isdir(folder) else []
        self.assertEqual(partials, [])
        return stderr

    def test_error_table(self):
        huge_licence = self.path('huge-licence.txt')
        with open(huge_licence, 'wb') as f:
            f.write(b'x' * (2 << 20))
        long_password = self.path('long-password.txt')
        with open(long_password, 'wb') as f:
            f.write(b'p' * 10000)
        nul_zip = self.path('nul.zip')
        with open(nul_zip, 'wb') as f:
            f.write(zip_of_records(*zip_record(b'bad\x00name.txt', b'x', 0), 1))
        huge = self.path('huge.bin')
        with open(huge, 'wb') as f:
            f.truncate(4 << 30)
        fifo = self.path('password.fifo')
        os.mkfifo(fifo)
        stub = ['--stub', self.stub]
        # args, what the line must say (the file, then the reason)
        cases = [
            (stub + ['--licence', self.folder, self.src], [self.folder, 'is a folder']),
            (stub + ['--password-file', self.folder, self.src], [self.folder, 'is a folder']),
            (['--stub', self.folder, self.src], [self.folder, 'is a folder']),
            (['--stub', self.licence, self.src], [self.licence, 'needs exactly %d' % IMAGE_SIZE]),
            (stub + ['--licence', huge_licence, self.src], [huge_licence, 'too large']),
            (stub + ['--password-file', long_password, self.src], [long_password, 'too large']),
            (stub + ['--password-file', fifo, self.src], [fifo, 'not a regular file']),
            (stub + [self.path('missing')], [self.path('missing'), 'No such file']),
            (stub + ['--licence', self.path('missing.txt'), self.src], [self.path('missing.txt'), 'No such file']),
            (stub + [nul_zip], [nul_zip, 'bad\\x00name.txt', 'NUL']),
            (stub + [huge], ['huge.bin', '4 GiB or larger']),
        ]
        if os.geteuid() != 0:
            unreadable = self.path('unreadable.txt')
            with open(unreadable, 'w') as f:
                f.write('x')
            os.chmod(unreadable, 0)
            cases.append((stub + [unreadable], [unreadable, 'Permission denied']))
        for args, words in cases:
            with self.subTest(args=args):
                line = self.refused(args)
                for word in words:
                    self.assertIn(word, line)
        os.remove(huge)

    def test_output_is_never_an_input(self):
        stub_copy = self.path('stub-copy.bin')
        with open(stub_copy, 'wb') as f:
            f.write(bytes(IMAGE_SIZE))
        linked = self.path('linked.exe')
        os.link(os.path.join(self.src, 'a.txt'), linked)
        symlinked = self.path('symlinked.exe')
        os.symlink(self.licence, symlinked)
        lone = self.path('lone.txt')
        with open(lone, 'w') as f:
            f.write('lone\n')
        stub = ['--stub', self.stub]
        # the output, the options, what the line must say
        cases = [
            (self.licence, stub + ['--licence', self.licence, self.src], 'is the licence'),
            (self.password_file, stub + ['--password-file', self.password_file, self.src], 'is the password file'),
            (stub_copy, ['--stub', stub_copy, self.src], 'is the stub image'),
            (self.zip, stub + [self.zip], 'is the input ZIP'),
            (lone, stub + [lone], 'is the input file'),
            (linked, stub + [self.src], 'is the input file'),
            (symlinked, stub + ['--licence', self.licence, self.src], 'is the licence'),
            (os.path.join(self.src, 'sub', 'new.exe'), stub + [self.src], 'lies inside the input folder'),
            (self.src, stub + [self.zip], 'is a folder'),
            (self.path('no-such-folder', 'setup.exe'), stub + [self.src], 'cannot write'),
        ]
        for output, args, message in cases:
            with self.subTest(output=output):
                existed = os.path.exists(output)
                line = self.refused(args, output=output)
                self.assertIn(message, line)
                self.assertIn(os.path.basename(output), line)
                self.assertEqual(os.path.exists(output), existed)

    def test_output_is_a_file_or_nothing(self):
        """What the output names is replaced only when it is a regular file;
        a link counts as the thing it leads to, and the installer replaces
        the file a link leads to, the link staying."""
        fifo = self.path('fifo.exe')
        os.mkfifo(fifo)
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(self.path('socket.exe'))
        links = {'to-nothing.exe': self.path('nowhere.exe'), 'to-fifo.exe': fifo, 'to-null.exe': os.devnull,
                 'loop.exe': 'loop.exe', 'to-folder.exe': self.folder}
        for name, target in links.items():
            os.symlink(target, self.path(name))
        # Never /dev/null itself as root: a packer that replaced it would
        # break the machine, not just fail the test.
        device = os.devnull
        if os.geteuid() == 0:
            device = self.path('device.exe')
            try:
                os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            except PermissionError:  # a container without the right to make devices
                device = None
        stub = ['--stub', self.stub]
        # the output, what the line must say
        cases = [
            (fifo, 'is a FIFO'),
            (self.path('socket.exe'), 'is a socket'),
            (device, 'is a character device'),
            (self.path('to-nothing.exe'), 'is a symbolic link to nothing'),
            (self.path('to-fifo.exe'), 'is a symbolic link to a FIFO'),
            (self.path('to-null.exe'), 'is a symbolic link to a character device'),
            (self.path('loop.exe'), 'is a symbolic link that cannot be followed'),
            (self.path('to-folder.exe'), 'is a folder'),
        ]
        for output, message in [(o, m) for o, m in cases if o is not None]:
            with self.subTest(output=output):
                before = os.lstat(output)
                link_before = os.readlink(output) if os.path.islink(output) else None
                line = self.refused(stub + [self.src], output=output)
                self.assertIn(output, line)
                self.assertIn(message, line)
                after = os.lstat(output)
                self.assertEqual((after.st_mode, after.st_ino, after.st_rdev),
                                 (before.st_mode, before.st_ino, before.st_rdev), 'the output was replaced')
                self.assertEqual(os.readlink(output) if os.path.islink(output) else None, link_before)
        self.assertEqual(os.listdir(self.folder), [])

        old = self.path('old.exe')
        with open(old, 'wb') as f:
            f.write(b'an older installer')
        link = self.path('latest.exe')
        os.symlink('old.exe', link)
        for output in (old, link):
            with self.subTest(output=output):
                run([PACK, '-o', output, '--quiet'] + stub + [self.src], check=True, timeout=60)
                self.assertInstallerPasses(output)
        self.assertEqual(os.readlink(link), 'old.exe', 'the link must stay a link to the same file')
        self.assertTrue(stat.S_ISREG(os.lstat(old).st_mode))
        # A link planted where the temporary file goes (the name holds the
        # packer's process id, which exec keeps) is removed, not followed.
        victim, planted_output = self.path('victim.txt'), self.path('planted.exe')
        with open(victim, 'wb') as f:
            f.write(b'precious')
        run(['bash', '-c', 'ln -s "$1" "$2.partial-$$" && exec "$3" -o "$2" --quiet --stub "$4" "$5"', 'bash',
             victim, planted_output, PACK, self.stub, self.src], check=True, timeout=60)
        self.assertEqual(read(victim), b'precious')
        self.assertInstallerPasses(planted_output)
        self.assertEqual([n for n in os.listdir(self.tmp) if '.partial-' in n], [])

    def test_list_and_test_name_the_file(self):
        for mode in ('--list', '--test'):
            for target, message in ((self.folder, 'is a folder'), (self.path('missing.exe'), 'No such file')):
                with self.subTest(mode=mode, target=target):
                    result = run([PACK, mode, target])
                    self.assertEqual(result.returncode, 1)
                    line = result.stderr.decode()
                    self.assertEqual(len(line.splitlines()), 1, line)
                    self.assertIn(target, line)
                    self.assertIn(message, line)


def zip_record(name, data, offset):
    crc = __import__('zlib').crc32(data)
    local = struct.pack('<IHHHHHIIIHH', LOCAL_SIG, 10, 0, 0, 0, 0x21, crc, len(data), len(data), len(name), 0)
    central = struct.pack('<IHHHHHHIIIHHHHHII', CENTRAL_SIG, 20, 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                          len(name), 0, 0, 0, 0, 0, offset)
    return local + name + data, central + name


def zip_of_records(local, central, count):
    end = struct.pack('<IHHHHIIH', END_SIG, 0, 0, count, count, len(central), len(local), 0)
    return local + central + end


class Overlap(PackTestCase):
    def test_shared_and_disagreeing_entries_are_refused(self):
        body = b'A' * 1000
        one_local, one_central = zip_record(b'one.txt', body, 0)
        _, two_central = zip_record(b'one.txt', body, 0)
        # A second central record naming another file over the same bytes.
        two_central = two_central.replace(b'one.txt', b'two.txt')
        shared = zip_of_records(one_local, one_central + two_central, 2)
        # Local header names another file than its central record.
        other_local, _ = zip_record(b'evil.txt', body, 0)
        disagreeing = zip_of_records(other_local, zip_record(b'good.txt', body, 0)[1], 1)
        # A second entry starting inside the first one's data.
        inner_local, inner_central = zip_record(b'in.txt', b'', 30 + 7 + 10)
        nested = bytearray(one_local)
        nested[30 + 7 + 10:30 + 7 + 10 + len(inner_local)] = inner_local
        nested_zip = zip_of_records(bytes(nested), one_central + inner_central, 2)
        for label, data in (('shared body', shared), ('local header disagrees', disagreeing),
                            ('entry inside another', nested_zip)):
            with self.subTest(case=label):
                archive = self.fresh('overlap') + '.zip'
                with open(archive, 'wb') as f:
                    f.write(data)
                stderr = self.pack_fails(archive)
                self.assertIn('entries overlap: not a sound ZIP file', stderr)
                self.assertIn(archive, stderr)
        sound = zip_of_records(one_local, one_central, 1)
        archive = self.fresh('sound') + '.zip'
        with open(archive, 'wb') as f:
            f.write(sound)
        self.assertInstallerPasses(self.pack(archive))


class Streaming(PackTestCase):
    def test_entries_past_the_whole_limit(self):
        files = {
            'text.txt': b''.join(b'line %06d of a streamed file\n' % i for i in range(20000)),
            'random.bin': random.Random(2).randbytes(300000),
            'small.txt': b'below the limit\n',
            'empty.txt': b'',
        }
        src = self.sample_tree(files, [])
        expected = tree_of(files)
        env = {'SFX_PACK_WHOLE_LIMIT': '4096'}
        for options in ([], ['--password', 'Pa55word'], ['--store']):
            with self.subTest(options=options):
                installer = self.pack('--adjust-offsets', *(options + [src]), env=env)
                methods = {h['name']: h['method'] for h in walk_local_headers(read(installer))[0]}
                self.assertEqual(methods[b'random.bin'], 0, 'random bytes must fall back to stored')
                self.assertEqual(methods[b'text.txt'], 0 if options == ['--store'] else 8)
                passwords = options[1:2]
                self.assertInstallerPasses(installer, *(['--password'] + passwords if passwords else []))
                transcript, installed = self.install(installer, passwords=passwords)
                self.assertCleanInstall(transcript)
                self.assertEqual(installed, expected)
                self.assertEqual(self.unzip(installer, password=passwords[0] if passwords else None), expected)


if __name__ == '__main__':
    main()
