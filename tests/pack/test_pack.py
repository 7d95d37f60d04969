#!/usr/bin/env python3
"""The packer end to end: folders and ZIPs from several writers become
installers that the headless installer and Info-ZIP unzip extract to the
same files; every refusal with its message; licence directives; encryption
checked by independent decryptors; reproducible bytes; --list and --test.

    test_pack.py [GROUP]     GROUP: a class below, e.g. RoundTrip
"""
import hashlib
import io
import os
import pty
import re
import shlex
import select
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from stub_texts import text  # noqa: E402
from packtest import (ARCHIVE_START, CENTRAL_SIG, END_SIG, HEADLESS, IMAGE_SIZE, LOCAL_SIG, PACK, SAMPLE_EMPTY_FOLDERS,
                      SAMPLE_FILES, PackTestCase, little32, main, read_tree, run, tree_of, walk_local_headers, write_tree)

PASSWORD = 'Tr0ub4dor&3'
UTF8_ENV = {'LC_ALL': 'C.UTF-8'}


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def central_directory_offset(data):
    end = data.rindex(b'PK\x05\x06')
    return little32(data, end + 16), len(data) - 22 - little32(data, end + 12)


UTF8_FLAG = 0x800
UNICODE_PATH_TAG = b'\x75\x70'

# Names in the scripts publishers ship: Greek, Cyrillic, Polish, Japanese,
# an emoji (four bytes in UTF-8, two units in UTF-16) and a name Windows-1252
# holds, accents and euro sign included, are all stored as UTF-8 under bit 11
# (Python's zipfile reads no other mark); an ASCII name as it is.
SCRIPT_FILES = {
    '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt': b'greek\n',
    '\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b/\u0444\u0430\u0439\u043b.txt': b'cyrillic\n' * 50,
    '\u0141\u00f3d\u017a \u017c\u00f3\u0142w.txt': b'polish\n',
    '\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt': b'japanese\n',
    '\U0001f600 emoji.txt': b'emoji\n',
    '\u00e9t\u00e9 \u20ac.txt': b'windows-1252\n',
    'plain.txt': b'ascii\n',
}


def stored_form(name):
    """The bytes a name is stored as, and whether flag bit 11 says UTF-8."""
    return name.encode('utf-8'), not name.isascii()


def central_names(installer):
    """(name, raw bytes, flags, extra field) of each central record, in order."""
    with zipfile.ZipFile(installer) as z:
        records = []
        for info in z.infolist():
            utf8 = bool(info.flag_bits & UTF8_FLAG)
            raw = info.filename.encode('utf-8' if utf8 else 'cp437')
            records.append((raw.decode('utf-8' if utf8 else 'cp1252'), raw, info.flag_bits, info.extra))
        return records


class RoundTrip(PackTestCase):
    def test_folder_installs_and_unzips_to_the_same_files(self):
        src = self.sample_tree()
        expected = tree_of(SAMPLE_FILES, SAMPLE_EMPTY_FOLDERS)
        installer = self.pack(src)
        methods = {h['method'] for h in walk_local_headers(read(installer))[0]}
        self.assertEqual(methods, {0, 8}, 'the sample should hold stored and deflated entries')
        self.assertInstallerPasses(installer)
        transcript, installed = self.install(installer)
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, expected)
        self.assertEqual(self.unzip(installer), expected)
        self.assertEqual(self.unzip(self.pack('--adjust-offsets', src)), expected)

    def test_store_stores_every_entry(self):
        src = self.sample_tree()
        installer = self.pack('--store', src)
        self.assertEqual({h['method'] for h in walk_local_headers(read(installer))[0]}, {0})
        transcript, installed = self.install(installer)
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, tree_of(SAMPLE_FILES, SAMPLE_EMPTY_FOLDERS))

    def test_layout_is_what_the_installer_walks(self):
        image = bytes((i * 37 + 11) & 0xFF for i in range(IMAGE_SIZE))
        with open(self.stub, 'wb') as f:
            f.write(image)
        src = self.sample_tree()
        for adjust in ([], ['--adjust-offsets']):
            with self.subTest(adjust=adjust):
                data = read(self.pack(*(adjust + [src])))
                self.assertEqual(data[:IMAGE_SIZE], image)
                self.assertEqual(little32(data, IMAGE_SIZE), len(data), 'size stamp')
                self.assertEqual(little32(data, IMAGE_SIZE + 4), 0, 'unread word')
                headers, stop = walk_local_headers(data)
                self.assertEqual(stop, b'PK\x01\x02', 'the walk must end on the central directory')
                self.assertEqual(len(headers), len(SAMPLE_FILES) + len(SAMPLE_EMPTY_FOLDERS))
                self.assertEqual([h['flags'] & 8 for h in headers], [0] * len(headers), 'no data descriptors')
                names = [h['name'] for h in headers]
                self.assertEqual(names, sorted(names))
                # Counted from the file's start whether or not the old
                # option asks for it, as every ZIP tool reads them.
                stated, actual = central_directory_offset(data)
                self.assertEqual(stated, actual)

    def test_names_in_any_script(self):
        installer = self.pack(self.sample_tree(SCRIPT_FILES, []))
        local = {h['name']: h for h in walk_local_headers(read(installer))[0]}
        records = central_names(installer)
        self.assertEqual(sorted(name for name, _, _, _ in records), sorted(SCRIPT_FILES))
        for name, raw, flags, extra in records:
            with self.subTest(name=name):
                stored, utf8 = stored_form(name)
                self.assertEqual((raw, bool(flags & UTF8_FLAG)), (stored, utf8))
                self.assertEqual(local[raw]['flags'] & UTF8_FLAG, flags & UTF8_FLAG,
                                 'the local header and the central record must say the same')
                # Bit 11 says it all: no Unicode path field beside it.
                self.assertEqual((extra[:2] == UNICODE_PATH_TAG, local[raw]['extra'][:2] == UNICODE_PATH_TAG),
                                 (False, False))
        self.assertEqual([raw for _, raw, _, _ in records], sorted(local), 'archive order is stored-byte order')
        # Python's zipfile, which reads bit 11 and no Unicode path field,
        # lists the names the installer writes.
        with zipfile.ZipFile(installer) as z:
            self.assertEqual(sorted(z.namelist()), sorted(SCRIPT_FILES))
        # --list and --test show the names the installer reads, in the
        # terminal's UTF-8; the installer and unzip write the same files.
        names = [name for name, _, _, _ in records]
        listed = run([PACK, '--list', installer], check=True).stdout.decode('utf-8').splitlines()
        self.assertEqual([line.split(None, 4)[4] for line in listed[1:-1]], names)
        tested = self.check_installer(installer).stdout.decode('utf-8').splitlines()
        self.assertEqual(tested[:-1], ['ok      ' + name for name in names])
        transcript, installed = self.install(installer)
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, tree_of(SCRIPT_FILES))
        self.assertEqual(self.unzip(installer), tree_of(SCRIPT_FILES))

    def test_files_and_folders_combine(self):
        src = self.sample_tree()
        lone = os.path.join(self.tmp, 'lone file.txt')
        with open(lone, 'wb') as f:
            f.write(b'seul\n')
        transcript, installed = self.install(self.pack(src, lone))
        files, folders = tree_of(SAMPLE_FILES, SAMPLE_EMPTY_FOLDERS)
        files['lone file.txt'] = b'seul\n'
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, (files, folders))


ZIP_FILES = {
    'a.txt': b'alpha\n',
    'sub/b.txt': b'beta, deflated well\n' * 300,
    'sub/\u00e9t\u00e9.txt': b'summer\n',
    'empty.txt': b'',
}
ZIP_EMPTY_FOLDERS = ['vide']


def python_zip(path, streamed):
    """zipfile writing to a seekable file, or to a stream it cannot seek in,
    where it must use data descriptors."""
    class Unseekable(io.RawIOBase):
        def __init__(self, f):
            self.f = f

        def writable(self):
            return True

        def write(self, b):
            return self.f.write(b)

    def fill(z, src):
        for root, dirs, files in os.walk(src):
            for d in dirs:
                rel = os.path.relpath(os.path.join(root, d), src)
                if not os.listdir(os.path.join(root, d)):
                    z.writestr(rel + '/', b'')
            for n in files:
                full = os.path.join(root, n)
                with z.open(os.path.relpath(full, src), 'w') as out, open(full, 'rb') as f:
                    out.write(f.read())

    def make(src):
        with open(path, 'wb') as raw:
            target = Unseekable(raw) if streamed else raw
            with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
                fill(z, src)
    return make


def shell(command):
    def make(src, out):
        subprocess.run(['sh', '-c', command.format(out=out)], cwd=src, check=True, env=dict(os.environ, **UTF8_ENV),
                       stdout=subprocess.DEVNULL)
    return make


# name, maker, whether the maker's archive has data descriptors
ZIP_MAKERS = [
    ('Info-ZIP zip', shell('zip -qr {out} .'), False),
    ('Info-ZIP zip, stored', shell('zip -qr0 {out} .'), False),
    ('Info-ZIP zip, streamed', shell('zip -qr - . | cat > {out}'), True),
    ('7-Zip', shell('7z a -tzip -bd {out} . >/dev/null'), False),
    ('Python zipfile', None, False),
    ('Python zipfile, streamed', None, True),
    ('bsdtar', shell('bsdtar -a -cf {out} .'), True),
    ('bsdtar, streamed', shell('bsdtar --format zip -cf - . | cat > {out}'), True),
]


class ZipInputs(PackTestCase):
    def make_zip(self, maker, label, src):
        out = self.fresh('input') + '.zip'
        if maker is None:
            python_zip(out, 'streamed' in label)(src)
        else:
            maker(src, out)
        return out

    def test_zips_from_each_writer_install_as_their_files(self):
        src = self.sample_tree(ZIP_FILES, ZIP_EMPTY_FOLDERS)
        expected = tree_of(ZIP_FILES, ZIP_EMPTY_FOLDERS)
        for label, maker, descriptors in ZIP_MAKERS:
            with self.subTest(writer=label):
                archive = self.make_zip(maker, label, src)
                with zipfile.ZipFile(archive) as z:
                    central = {i.CRC: i for i in z.infolist()}
                    self.assertEqual(any(i.flag_bits & 8 for i in z.infolist()), descriptors,
                                     'the fixture does not exercise what it claims')
                installer = self.pack('--adjust-offsets', archive)
                self.assertInstallerPasses(installer)
                for h in walk_local_headers(read(installer))[0]:
                    self.assertEqual(h['flags'] & 8, 0)
                    if h['size']:
                        self.assertEqual((h['packed'], h['size']),
                                         (central[h['crc']].compress_size, central[h['crc']].file_size))
                transcript, installed = self.install(installer)
                self.assertCleanInstall(transcript)
                self.assertEqual(installed, expected)
                self.assertEqual(self.unzip(installer), expected)

    def test_names_in_any_script_from_each_writer(self):
        # Each writer says UTF-8 its own way (flag bit 11, the Unicode path
        # field, or nothing on Unix); each name comes out in the form the
        # packer stores it in.
        src = self.sample_tree(SCRIPT_FILES, [])
        expected = sorted((name,) + stored_form(name) for name in SCRIPT_FILES)
        for label, maker, _ in ZIP_MAKERS:
            with self.subTest(writer=label):
                installer = self.pack(self.make_zip(maker, label, src))
                packed = sorted((name, raw, bool(flags & UTF8_FLAG)) for name, raw, flags, _ in central_names(installer)
                                if not name.endswith('/'))
                self.assertEqual(packed, expected)
                self.assertInstallerPasses(installer)

    def test_encrypted_entries_keep_what_their_check_byte_needs(self):
        files = {'a.txt': b'alpha\n', 'b.txt': b'beta, deflated well\n' * 300}
        src = self.sample_tree(files, [])
        expected = tree_of(files)
        quoted = shlex.quote(PASSWORD)
        makers = [('zip -P, check byte from the time', shell('zip -qr -P %s {out} .' % quoted), 8),
                  ('7-Zip ZipCrypto, check byte from the CRC',
                   shell('7z a -tzip -bd -p%s -mem=ZipCrypto {out} . >/dev/null' % quoted), 0)]
        for label, maker, bit3 in makers:
            with self.subTest(writer=label):
                archive = self.make_zip(maker, label, src)
                kept = self.pack(archive)
                self.assertEqual({h['flags'] & 9 for h in walk_local_headers(read(kept))[0]}, {1 | bit3})
                self.assertInstallerPasses(kept, '--password', PASSWORD)
                transcript, installed = self.install(kept, passwords=[PASSWORD])
                self.assertCleanInstall(transcript)
                self.assertEqual(installed, expected)
                # The publisher's password opens them: encrypted again, with
                # the check byte from the CRC that every ZIP tool reads.
                again = self.pack('--password', PASSWORD, '--adjust-offsets', archive)
                self.assertEqual({h['flags'] & 9 for h in walk_local_headers(read(again))[0]}, {1})
                self.assertEqual(self.install(again, passwords=[PASSWORD])[1], expected)
                self.assertEqual(self.unzip(again, password=PASSWORD), expected)

    def test_an_installer_is_a_zip_input_too(self):
        src = self.sample_tree()
        first = self.pack(src)
        as_zip = self.fresh('previous') + '.zip'
        os.rename(first, as_zip)
        transcript, installed = self.install(self.pack(as_zip))
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, tree_of(SAMPLE_FILES, SAMPLE_EMPTY_FOLDERS))


def zip_of(path, names, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, 'w') as z:
        for name in names:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            z.writestr(info, b'x' if not name.endswith('/') else b'')
    return path


# case, entry names in an input ZIP, what the refusal says
NAME_REFUSALS = [
    ('absolute', ['/etc/passwd'], 'is an absolute path'),
    ('drive', ['C:/boot.ini'], "holds ':'"),
    ('alternate stream', ['a.txt:hidden'], "holds ':'"),
    ('parent', ['a/../../x.txt'], 'reads as ".."'),
    ('parent with a space', ['a/.. /x.txt'], 'reads as ".."'),
    ('three dots', ['.../x.txt'], 'reads as ".."'),
    ('trailing dot', ['a./b.txt'], 'ends in a dot or a space'),
    ('device name', ['docs/con.txt'], 'a device name'),
    ('wildcard', ['what?.txt'], 'does not allow'),
    ('empty component', ['a//b.txt'], 'empty folder name'),
    ('259 bytes', ['d/' + 'x' * 257], 'the installer takes at most 258'),
    ('259 bytes in Windows-1252', ['\u00e9' * 259], 'the installer takes at most 258'),
    # A UTF-8 name is counted as Windows counts it, in UTF-16 units: an
    # emoji is two.
    ('259 Cyrillic letters', ['\u0434' * 259], 'is 259 characters long (UTF-16 units'),
    ('129 emoji and a letter', ['\U0001f600' * 129 + 'x'], 'is 259 characters long (UTF-16 units'),
    ('letter case', ['Read.txt', 'read.txt'], 'differ only in letter case'),
    ('accented letter case', ['\u00c9t\u00e9.txt', '\u00e9t\u00c9.txt'], 'differ only in letter case'),
    ('Polish letter case', ['\u0141\u00f3d\u017a.txt', '\u0142\u00f3D\u017a.txt'], 'differ only in letter case'),
    ('Polish capital second in its pair', ['\u0179r\u00f3d\u0142o.txt', '\u017ar\u00f3d\u0142o.txt'],
     'differ only in letter case'),
    ('Greek letter case', ['\u0391.txt', '\u03b1.txt'], 'differ only in letter case'),
    ('Greek accents and final sigma', ['\u039b\u038c\u0393\u039f\u03a3.txt', '\u03bb\u03cc\u03b3\u03bf\u03c2.txt'],
     'differ only in letter case'),
    ('Cyrillic letter case', ['\u0424\u0430\u0439\u043b.txt', '\u0444\u0410\u0419\u041b.txt'],
     'differ only in letter case'),
    # Windows folds every script of the BMP, not only those above.
    ('Cyrillic beyond the Russian letters', ['\u0491\u0493\u049b\u04a3\u04af\u04b1\u04bb\u04d9\u04e9\u0497.txt',
                                            '\u0490\u0492\u049a\u04a2\u04ae\u04b0\u04ba\u04d8\u04e8\u0496.txt'],
     'differ only in letter case'),
    ('Coptic, Armenian, Georgian, Glagolitic, Cherokee', ['\u2c81\u0561\u2d00\u2c30\uab70.txt',
                                                         '\u2c80\u0531\u10a0\u2c00\u13a0.txt'],
     'differ only in letter case'),
    ('fullwidth and Latin Extended', ['\uff41\u1ea1\u01c6.txt', '\uff21\u1ea0\u01c4.txt'], 'differ only in letter case'),
    ('file and folder', ['a', 'a/b.txt'], 'is a file, but'),
    ('Cyrillic file and folder', ['\u0401', '\u0451/b.txt'], 'is a file, but'),
]


class Refusals(PackTestCase):
    def test_unsafe_or_impossible_names(self):
        for case, names, message in NAME_REFUSALS:
            with self.subTest(case=case):
                archive = zip_of(self.fresh('names') + '.zip', names)
                stderr = self.pack_fails(archive)
                self.assertIn(message, stderr)
                self.assertIn(archive, stderr, 'the refusal must say where the name comes from')

    def test_longest_names_pass(self):
        # the longest in the code page, then in UTF-8: 516, 516 and 770 bytes
        for name in ['d/' + 'x' * 256, '\u00e9' * 258, '\u0434' * 258, '\U0001f600' * 129, 'd/' + '\u65e5' * 256]:
            with self.subTest(length=len(name)):
                self.assertInstallerPasses(self.pack(zip_of(self.fresh('long') + '.zip', [name])))

    def test_names_the_case_rule_keeps_apart(self):
        # NTFS gives the dotless and dotted i, the sharp s and the micro
        # sign no other capital: each is a name of its own; so are a title
        # case digraph and its capital, and letters beyond the BMP, which
        # NTFS's table does not reach (Deseret).
        for names in (['i.txt', '\u0131.txt', '\u0130.txt'], ['\u00df.txt', 'SS.txt'], ['\u00b5.txt', '\u039c.txt'],
                      ['\u01c5.txt', '\u01c4.txt'], ['\U00010428.txt', '\U00010400.txt']):
            with self.subTest(names=names):
                self.assertInstallerPasses(self.pack(zip_of(self.fresh('apart') + '.zip', names)))

    def test_host_names(self):
        cases = [(b'\xff\xfe.txt', 'is not valid UTF-8'), (b'back\\slash.txt', "holds '\\'")]
        for raw, message in cases:
            with self.subTest(name=raw):
                src = self.fresh('host')
                os.makedirs(src)
                with open(os.path.join(os.fsencode(src), raw), 'wb') as f:
                    f.write(b'x')
                self.assertIn(message, self.pack_fails(src))
        src = self.fresh('fifo')
        os.makedirs(src)
        os.mkfifo(os.path.join(src, 'pipe'))
        self.assertIn('is neither a file nor a folder', self.pack_fails(src))

    def test_archives_the_installer_cannot_read(self):
        src = self.sample_tree({'a.txt': b'alpha ' * 100}, [])
        bzip2 = zip_of(self.fresh('bzip2') + '.zip', ['packed.txt'], zipfile.ZIP_BZIP2)
        self.assertIn('entry "packed.txt" of "%s" uses compression method 12 (bzip2)' % bzip2,
                      self.pack_fails(bzip2))
        # A Zip64 entry whose sizes do not fit the installer's 32-bit fields
        # (its data need not be there: the central record alone says so).
        name, body = b'big.bin', b'alpha\n'
        extra = struct.pack('<HHQQ', 1, 16, 5 << 30, len(body))
        central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 45, 45, 0, 0, 0, 0x21, 0, len(body), 0xFFFFFFFF,
                              len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
        big = self.fresh('zip64big') + '.zip'
        with open(big, 'wb') as f:
            f.write(central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), 0, 0))
        self.assertIn('entry "big.bin" of "%s" is 5368709120 bytes, 4 GiB or more' % big, self.pack_fails(big))
        damaged = self.fresh('damaged') + '.zip'
        subprocess.run(['zip', '-q', '-0', damaged, 'a.txt'], cwd=src, check=True)
        data = bytearray(read(damaged))
        name_length, extra_length = struct.unpack_from('<HH', data, 26)
        data[30 + name_length + extra_length + 10] ^= 0x20
        with open(damaged, 'wb') as f:
            f.write(data)
        self.assertIn('entry "a.txt" of "%s" is damaged' % damaged, self.pack_fails(damaged))
        not_zip = self.fresh('notzip') + '.zip'
        with open(not_zip, 'wb') as f:
            f.write(b'just text, no archive\n' * 10)
        self.assertIn('no end-of-central-directory record', self.pack_fails(not_zip))

    def test_zip64_entries_whose_sizes_fit(self):
        # Zip64 records for small entries, as three writers make them when
        # asked, and in the local header only (the installer reads that one);
        # the installer gets them in its own 32-bit fields.
        files = {'a.txt': b'alpha ' * 100, 'r.bin': bytes((i * 97 + 13) % 251 for i in range(3000))}
        src = self.sample_tree(files, [])
        made = {}
        made['zip -fz'] = self.fresh('infozip') + '.zip'
        subprocess.run(['zip', '-q', '-fz', made['zip -fz'], 'a.txt', 'r.bin'], cwd=src, check=True)
        made['bsdtar zip64'] = self.fresh('bsdtar') + '.zip'
        subprocess.run(['bsdtar', '--format', 'zip', '--options', 'zip:zip64', '-cf', made['bsdtar zip64'],
                        'a.txt', 'r.bin'], cwd=src, check=True)
        made['force_zip64'] = self.fresh('python') + '.zip'
        with zipfile.ZipFile(made['force_zip64'], 'w', zipfile.ZIP_DEFLATED) as z:
            for name, body in files.items():
                with z.open(name, 'w', force_zip64=True) as f:
                    f.write(body)
        name, body = b'a.txt', files['a.txt']
        crc, extra = zlib.crc32(body), struct.pack('<HHQQ', 1, 16, len(body), len(body))
        local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, 0, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                            len(extra)) + name + extra + body
        central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, len(body), len(body),
                              len(name), 0, 0, 0, 0, 0, 0) + name
        made['local header only'] = self.fresh('zip64local') + '.zip'
        with open(made['local header only'], 'wb') as f:
            f.write(local + central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0))
        for writer, archive in made.items():
            with self.subTest(writer=writer):
                installer = self.pack(archive)
                self.assertInstallerPasses(installer)
                expected = tree_of({'a.txt': body} if writer == 'local header only' else files)
                transcript, installed = self.install(installer)
                self.assertCleanInstall(transcript)
                self.assertEqual(installed, expected)
                self.assertEqual(self.unzip(installer), expected)

    def test_installer_of_4_gib(self):
        # A sparse ZIP whose one stored entry alone would push the installer
        # past 4 GiB; the packer must refuse it before reading its data.
        huge = self.fresh('huge') + '.zip'
        size, name = 0xFFFFF000, b'huge.bin'
        local = struct.pack('<IHHHHHIIIHH', LOCAL_SIG, 10, 0, 0, 0, 0x21, 0, size, size, len(name), 0) + name
        central = struct.pack('<IHHHHHHIIIHHHHHII', CENTRAL_SIG, 20, 10, 0, 0, 0, 0x21, 0, size, size,
                              len(name), 0, 0, 0, 0, 0, 0) + name
        end = struct.pack('<IHHHHIIH', END_SIG, 0, 0, 1, 1, len(central), len(local) + size, 0)
        with open(huge, 'wb') as f:
            f.write(local)
            f.seek(len(local) + size)
            f.write(central + end)
        self.assertIn('would reach 4 GiB with entry "huge.bin"', self.pack_fails(huge))

    def test_options(self):
        src = self.sample_tree({'tool.exe': b'MZ'}, [])
        licence = os.path.join(self.tmp, 'licence.txt')
        with open(licence, 'w', encoding='utf-8') as f:
            f.write('Licence\n')
        bad_utf8 = os.path.join(self.tmp, 'latin1.txt')
        with open(bad_utf8, 'wb') as f:
            f.write('Premi\u00e8re ligne\n'.encode('latin-1'))
        bad_after_mark = os.path.join(self.tmp, 'latin1-after-mark.txt')
        with open(bad_after_mark, 'wb') as f:
            f.write(b'\xef\xbb\xbfLicence\n' + 'Deuxi\u00e8me ligne\n'.encode('latin-1'))
        wrong_stub = os.path.join(self.tmp, 'short-stub.bin')
        with open(wrong_stub, 'wb') as f:
            f.write(bytes(IMAGE_SIZE - 1))
        cases = [
            (['--licence', licence, '--auto-install', src], '--auto-install needs --run'),
            (['--licence', licence, '--aff', 'X', src], '--aff needs --run'),
            (['--licence', licence, '--run', 'tool.exe', '--aff', 'X', '--auto-install', src], 'cannot be combined'),
            (['--licence', licence, '--run', 'tool.exe', '--hide-first-line', src], 'cannot be combined with --run'),
            (['--licence', licence, '--run', 'tool.exe', '--aff', 'a|b', src], "cannot hold '|'"),
            (['--run', 'tool.exe', src], 'need --licence'),
            (['--licence', licence, '--run-anyway', src], '--run-anyway needs --run'),
            (['--licence', bad_utf8, src], 'line 1, is not valid UTF-8'),
            (['--licence', bad_after_mark, src], 'line 2, is not valid UTF-8'),

            (['--password', '', src], 'the password is empty'),
            (['--password', PASSWORD * 8, src], 'at most 79'),
            (['--password', PASSWORD + '\u4e2d', src], 'Windows-1252 cannot represent'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                stderr = self.pack_fails(*args)
                self.assertIn(message, stderr)
                self.assertNotIn(PASSWORD, stderr)
        self.assertIn('needs exactly %d' % IMAGE_SIZE, self.pack_fails(src, stub=wrong_stub))

    def test_inputs_and_environment(self):
        src = self.sample_tree()
        empty = self.fresh('empty')
        os.makedirs(empty)
        self.assertIn('nothing to pack', self.pack_fails(empty))
        self.assertIn('must be a number', self.pack_fails(src, env={'SOURCE_DATE_EPOCH': 'yesterday'}))
        inside = os.path.join(src, 'setup.exe')
        result = run([PACK, '-o', inside, '--stub', self.stub, src])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'lies inside the input folder', result.stderr)
        self.assertFalse(os.path.exists(inside))

    def test_usage_errors(self):
        for args in (['--stub', self.stub, self.tmp], ['-o', self.path('x.exe'), '--frobnicate', self.tmp],
                     ['--list', self.stub, '-o', self.path('x.exe')]):
            with self.subTest(args=args):
                result = run([PACK] + args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b'--help', result.stderr)
        self.assertEqual(run([PACK, '--help']).returncode, 0)

    def test_help_and_version_answer_whatever_follows(self):
        # arguments, what standard output begins with
        usage, version = b'usage: sfx-pack -o OUT', b'sfx-pack '
        cases = [(['--help'], usage), (['-h'], usage), (['/?'], usage), (['-o', 'x.exe', '/?', '--frobnicate'], usage),
                 (['--version'], version), (['-V'], version), (['--list', 'x.exe', '-V'], version)]
        for args, start in cases:
            with self.subTest(args=args):
                result = run([PACK] + args)
                self.assertEqual((result.returncode, result.stderr), (0, b''))
                self.assertTrue(result.stdout.startswith(start), result.stdout[:80])
        self.assertRegex(run([PACK, '--version']).stdout, rb'^sfx-pack \d+\.\d+\.\d+\n$')
        # After "--", "/?" is an input like any other.
        self.assertIn('cannot read "/?"', self.pack_fails('--', '/?'))

    def test_help_names_only_what_the_packer_does(self):
        text = run([PACK, '--help'], check=True).stdout.decode()
        self.assertNotIn('converted to Windows-1252', text)
        self.assertIn('UTF-8', text)
        for option in sorted(set(re.findall(r'(?<![\w-])--[a-z][a-z-]+', text))):
            with self.subTest(option=option):
                self.assertNotIn(b'unknown option', run([PACK, option]).stderr)


LICENCE_TEXT = 'Titre de la licence\nDeuxi\u00e8me ligne, \u00e9t\u00e9 \u20ac\r\nFin\n'


class Licence(PackTestCase):
    def setUp(self):
        super().setUp()
        self.src = self.sample_tree({'bin/tool.exe': b'MZ tool', 'readme.txt': b'lisez\n'}, [])
        self.licence = self.path('licence.txt')
        with open(self.licence, 'w', encoding='utf-8', newline='') as f:
            f.write(LICENCE_TEXT)

    def test_directives(self):
        # options, first line shown, start without a press, the /AFF= value
        cases = [
            ([], 'Titre de la licence', False, None),
            (['--hide-first-line'], 'Deuxi\u00e8me ligne, \u00e9t\u00e9 \u20ac', False, None),
            (['--run', 'tool.exe'], 'Titre de la licence', False, ''),
            (['--run', 'TOOL.EXE', '--auto-install'], 'Titre de la licence', True, ''),
            (['--run', 'tool.exe', '--aff', 'XYZ'], 'Titre de la licence', False, 'XYZ'),
        ]
        for options, shown, automatic, aff in cases:
            with self.subTest(options=options):
                installer = self.pack('--licence', self.licence, *(options + [self.src]))
                transcript, _ = self.install(installer, extra=['--quit'], exit_code=0 if automatic else 5)
                self.assertIn('licence ' + shown + '\n', transcript)
                installs = [line for line in transcript.splitlines() if line.startswith('status ' + text('TextExtractionStatus') + 'C:')]
                self.assertEqual(bool(installs), automatic, transcript)
                if aff is not None:
                    transcript, _ = self.install(installer)
                    run_lines = [line for line in transcript.splitlines() if line.startswith('run ')]
                    self.assertEqual(len(run_lines), 1, transcript)
                    folder = 'C:\\Program Files\\qz\\' if automatic else 'C:\\X\\'
                    self.assertIn(folder + 'bin/' + options[1], run_lines[0])
                    self.assertIn(' /AFF=' + aff, run_lines[0])
                else:
                    self.assertNotIn('\nrun ', transcript)

    def test_licence_is_converted_first_and_never_encrypted(self):
        installer = self.pack('--licence', self.licence, '--password', PASSWORD, self.src)
        headers = walk_local_headers(read(installer))[0]
        self.assertEqual(headers[0]['name'], b'!!licence.txt')
        self.assertEqual([h['flags'] & 1 for h in headers], [0, 1, 1])
        transcript, installed = self.install(installer, passwords=[PASSWORD])
        self.assertCleanInstall(transcript)
        self.assertEqual(transcript.count('prompt PASSWD'), 1)
        self.assertIn('licence Titre de la licence\n', transcript)
        expected = b'd\r\n' + LICENCE_TEXT.replace('\r\n', '\n').replace('\n', '\r\n').encode('cp1252')
        self.assertEqual(read(os.path.join(self.last_temp, '!!licence.txt')), expected)

    def test_byte_order_mark_and_old_line_ends(self):
        with open(self.licence, 'wb') as f:
            f.write('\ufeffPremi\u00e8re\rSeconde\n'.encode('utf-8'))
        installer = self.pack('--licence', self.licence, self.src)
        transcript, _ = self.install(installer, extra=['--quit'], exit_code=5)
        self.assertIn('licence Premi\u00e8re\n', transcript)
        self.assertEqual(read(os.path.join(self.last_temp, '!!licence.txt')),
                         b'd\r\nPremi\xe8re\r\nSeconde\r\n')

    def test_text_beyond_windows_1252_is_utf8_behind_one_mark(self):
        program = '\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430.exe'
        src = self.sample_tree({program: b'MZ', 'readme.txt': b'lisez\n'}, [])
        russian = '\u041b\u0438\u0446\u0435\u043d\u0437\u0438\u044f'
        greek = '\u0386\u03b4\u03b5\u03b9\u03b1 \u03c7\u03c1\u03ae\u03c3\u03b7\u03c2 \u65e5\u672c'
        mark, latin = '\ufeff', 'Licence \u00e9t\u00e9'
        # the licence as written, options, the entry's text (a mark in front:
        # stored as UTF-8), the first line the installer shows
        cases = [
            (russian + '\n' + greek + '\n', [], mark + 'd\r\n' + russian + '\r\n' + greek + '\r\n', russian),
            (mark + russian + '\rx\n', [], mark + 'd\r\n' + russian + '\r\nx\r\n', russian),
            (russian + '\n' + greek + '\n', ['--hide-first-line'], mark + 'd' + russian + '\r\n' + greek + '\r\n',
             greek),
            # only the directive line is beyond Windows-1252
            (latin + '\n', ['--run', program], mark + 'a=' + program + '\r\n' + latin + '\r\n', latin),
        ]
        for written, options, stored, shown in cases:
            with self.subTest(written=written, options=options):
                with open(self.licence, 'wb') as f:
                    f.write(written.encode('utf-8'))
                installer = self.pack('--licence', self.licence, *(options + [src]))
                with zipfile.ZipFile(installer) as z:
                    self.assertEqual(z.read('!!licence.txt'), stored.encode('utf-8'))
                self.assertInstallerPasses(installer)
                transcript, _ = self.install(installer)
                self.assertIn('licence ' + shown + '\n', transcript)
                run_lines = [line for line in transcript.splitlines() if line.startswith('run ')]
                started = 'run "C:\\X/%s" /INIT /SELF=S:\\%s /AFF= | C:\\X' % (program, os.path.basename(installer))
                self.assertEqual(run_lines, [started] if options[:1] == ['--run'] else [])

    def test_licence_among_the_inputs_behind_a_mark(self):
        # the entry's bytes, whether the packer warns that its first character would be hidden
        for data, warned in [(b'\xef\xbb\xbfd cach\xc3\xa9e\r\n\xce\x86\xce\xb4\xce\xb5\xce\xb9\xce\xb1\r\n', False),
                             (b'\xef\xbb\xbf\xce\x86\xce\xb4\xce\xb5\xce\xb9\xce\xb1\r\n', True)]:
            with self.subTest(data=data):
                src = self.sample_tree({'!!licence.txt': data, 'a.txt': b'alpha'}, [])
                result = run([PACK, '-o', self.fresh('mark') + '.exe', '--stub', self.stub, src], check=True)
                self.assertEqual(b'without its first byte' in result.stderr, warned, result.stderr)

    def test_licence_among_the_inputs_stays_readable(self):
        src = self.sample_tree({'!!licence.txt': b'd ligne cach\xe9e\r\nTexte \xe9t\xe9\r\n', 'a.txt': b'alpha'}, [])
        installer = self.pack('--password', PASSWORD, src)
        self.assertEqual([(h['name'], h['flags'] & 1) for h in walk_local_headers(read(installer))[0]],
                         [(b'!!licence.txt', 0), (b'a.txt', 1)])
        transcript, _ = self.install(installer, passwords=[PASSWORD])
        self.assertIn('licence Texte \u00e9t\u00e9\n', transcript)
        self.assertCleanInstall(transcript)
        plain = self.sample_tree({'docs/!!LICENCE.txt': b'Texte sans directive\n'}, [])
        result = run([PACK, '-o', self.path('plain.exe'), '--stub', self.stub, plain], check=True)
        self.assertIn(b'without its first byte', result.stderr)

    def test_program_that_may_start_nothing(self):
        # --run, options, exit status, what the packer must say of where the
        # installer looks: a program the machine may hold is a warning; one
        # that will start nothing is refused unless --run-anyway says so
        cases = [('absent.exe', [], 0, ['no entry is named "absent.exe"', 'Windows system folder']),
                 ('sub/tool.exe', [], 1, ['"sub/tool.exe" is not a bare file name', 'will start nothing',
                                          'give --run-anyway if that is meant']),
                 ('sub/tool.exe', ['--run-anyway'], 0, ['"sub/tool.exe" is not a bare file name',
                                                        'will start nothing']),
                 ('tool.exe', ['--run-anyway'], 0, [])]
        for program, options, status, words in cases:
            with self.subTest(program=program, options=options):
                installer = self.fresh('w') + '.exe'
                result = run([PACK, '-o', installer, '--stub', self.stub, '--licence', self.licence,
                              '--run', program] + options + [self.src])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(os.path.exists(installer), status == 0)
                stderr = result.stderr.decode()
                for word in words:
                    self.assertIn(word, stderr)
                self.assertNotIn('installation folder', stderr)

    def test_run_tells_what_the_installer_starts(self):
        # --run, what the packer says it will start (None: nothing), which the installer then starts
        cases = [('tool.exe', [], '"<destination>\\bin/tool.exe" /INIT /SELF=<installer> /AFF=', []),
                 ('tool.exe', ['--aff', 'XYZ'], '"<destination>\\bin/tool.exe" /INIT /SELF=<installer> /AFF=XYZ', []),
                 ('TOOL "lisez moi.txt"', [], '"<destination>\\bin/TOOL.exe" "lisez moi.txt"', []),
                 ('tool /x', ['--aff', 'XYZ'], '"<destination>\\bin/tool.exe" /x', ['--aff "XYZ" will not be passed']),
                 ('"readme.txt" /p', [], '"<destination>/readme.txt" /p', []),
                 ('sfxabsent /s', [], None, ['no entry is named "sfxabsent.exe"', 'Windows system folder or the Windows '
                                             'folder', 'as: "<folder>\\sfxabsent.exe" /s']),
                 ('"bin\\tool.exe" /s', ['--run-anyway'], None, ['its program "bin\\tool.exe" is not a bare file name',
                                                   'will start nothing'])]
        for program, options, line, words in cases:
            with self.subTest(program=program, options=options):
                installer = self.fresh('r') + '.exe'
                result = run([PACK, '-o', installer, '--stub', self.stub, '--licence', self.licence,
                              '--run', program] + options + [self.src])
                self.assertEqual(result.returncode, 0)
                stderr = result.stderr.decode()
                for word in words:
                    self.assertIn(word, stderr)
                if not words:
                    self.assertNotIn('warning', stderr)
                transcript, _ = self.install(installer)
                run_lines = [line for line in transcript.splitlines() if line.startswith('run ')]
                if line is None:
                    self.assertEqual(run_lines, [], transcript)
                    continue
                self.assertIn(' as: ' + line + '\n', stderr)
                started = line.replace('<destination>', 'C:\\X').replace('<installer>',
                                                                          'S:\\' + os.path.basename(installer))
                self.assertEqual(run_lines, ['run ' + started + ' | C:\\X'], transcript)


class Encryption(PackTestCase):
    def test_only_the_password_opens_it(self):
        src = self.sample_tree()
        expected = tree_of(SAMPLE_FILES, SAMPLE_EMPTY_FOLDERS)
        result = run([PACK, '-o', self.path('enc.exe'), '--stub', self.stub, '--password', PASSWORD,
                      '--adjust-offsets', src], check=True)
        installer = self.path('enc.exe')
        outputs = [result.stdout + result.stderr]
        for h in walk_local_headers(read(installer))[0]:
            self.assertEqual(h['flags'] & 1, 0 if h['name'].endswith(b'/') else 1, h['name'])
        transcript, installed = self.install(installer, passwords=[PASSWORD])
        self.assertCleanInstall(transcript)
        self.assertEqual(transcript.count('prompt PASSWD'), 1)
        self.assertEqual(installed, expected)
        self.assertEqual(self.install(installer, passwords=['wrong'] * 3, exit_code=3)[1][0], {}, 'files without the password')
        # Independent decryptors: Info-ZIP unzip and Python's zipfile.
        self.assertEqual(self.unzip(installer, password=PASSWORD), expected)
        with zipfile.ZipFile(installer) as z:
            for info in z.infolist():
                name = info.filename
                if not name.endswith('/'):
                    self.assertEqual(z.read(info, pwd=PASSWORD.encode()), SAMPLE_FILES[name])
        self.assertInstallerPasses(installer, '--password', PASSWORD)
        for args, message in ([], b'give --password'), (['--password', 'wrong'], b'the password does not open it'):
            result = self.check_installer(installer, *args)
            self.assertEqual(result.returncode, 1)
            self.assertIn(message, result.stdout)
            outputs.append(result.stdout + result.stderr)
        outputs.append(run([PACK, '--list', installer]).stdout)
        for output in outputs:
            self.assertNotIn(PASSWORD.encode(), output)

    def test_password_file_in_windows_1252(self):
        password = 'mot de passe \u00e9t\u00e9 \u20ac'
        password_file = self.path('password.txt')
        with open(password_file, 'w', encoding='utf-8') as f:
            f.write(password + '\n')
        src = self.sample_tree({'a.txt': b'alpha\n'}, [])
        installer = self.pack('--password-file', password_file, src)
        transcript, installed = self.install(installer, passwords=[password])
        self.assertCleanInstall(transcript)
        self.assertEqual(installed, tree_of({'a.txt': b'alpha\n'}))
        self.assertInstallerPasses(installer, '--password-file', password_file)

    def test_password_file_read_alike_by_the_packer_and_the_installer(self):
        # What the packer takes from a password file, the silent install
        # takes from it too, and what one refuses the other refuses: never
        # a packing that --test passes and the install then calls wrong.
        src = self.sample_tree({'a.txt': b'alpha\n'}, [])
        refused_by_the_file = self.pack('--password', 'sesame', src)
        cases = [  # the file's bytes, the packer's reason when it refuses
            (b'pw\r\nsecond line', None),
            (b'pw\rsecond line', None),
            (b'\xef\xbb\xbfsesame\n', None),
            ('s\u00e9same \u20ac\r\n'.encode('utf-8'), None),
            (b's\xe9same\r\n', None),
            ('sesame\r\n'.encode('utf-16'), b'UTF-16'),
            ('sesame\u0142\n'.encode('utf-8'), b'Windows-1252 cannot represent'),
            (b'\r\nsesame', b'holds no password'),
            (b'p' * 80, b'too large'),
        ]
        for content, reason in cases:
            with self.subTest(content=content):
                password_file = self.fresh('password')
                with open(password_file, 'wb') as f:
                    f.write(content)
                if reason is None:
                    installer = self.pack('--password-file', password_file, src)
                    self.assertInstallerPasses(installer, '--password-file', password_file)
                else:
                    self.assertIn(reason.decode(), self.pack_fails('--password-file', password_file, src))
                    installer = refused_by_the_file
                drive, temp = self.fresh('drive'), self.fresh('temp')
                os.makedirs(temp)
                os.makedirs(drive)
                shutil.copyfile(password_file, os.path.join(drive, 'pw.txt'))
                result = run([HEADLESS, '--drive', drive, '--temp', temp, installer, '--',
                              '/S', '/PWDFILE=C:\\pw.txt', '/D=C:\\X'])
                self.assertEqual(result.returncode, 0 if reason is None else 2, content)
                installed = os.path.exists(os.path.join(drive, 'X', 'a.txt'))
                self.assertEqual(installed, reason is None, content)

    def test_every_encryption_header_is_fresh(self):
        src = self.sample_tree({'a.txt': b'same bytes\n', 'b.txt': b'same bytes\n'}, [])
        first, second = (read(self.pack('--password', PASSWORD, src)) for _ in range(2))
        headers = walk_local_headers(first)[0]
        data = [first[h['offset'] + 30 + len(h['name']):][:h['packed']] for h in headers]
        self.assertNotEqual(data[0], data[1], 'two entries with the same bytes encrypt alike')
        self.assertNotEqual(first, second)


class Reproducible(PackTestCase):
    def test_same_folder_same_bytes(self):
        src = self.sample_tree()
        self.assertEqual(read(self.pack(src)), read(self.pack(src)))

    def test_names_beyond_ascii_keep_their_bytes(self):
        # Stored entries and fixed times: the archive is the packer's bytes
        # alone, no compressor's.  The digest is that of the packer that
        # stores every name beyond ASCII in UTF-8 under bit 11 and counts
        # the central directory's offsets from the file's start; the names
        # and the licence (still Windows-1252) hold the code page's letters
        # at 0x80-0x9F and above.
        files = {'a.txt': b'alpha\n', 'docs/r\u00e9sum\u00e9 \u00e9t\u00e9.txt': b'caf\xc3\xa9\n',
                 '\u20ac uro/\u0160koda \u0178.txt': b'x', '\u00ff.txt': b'y'}
        src = self.sample_tree(files, ['vide'])
        licence = self.path('licence.txt')
        with open(licence, 'w', encoding='utf-8') as f:
            f.write('Licence \u00e9t\u00e9 \u20ac\nFin\n')
        data = read(self.pack('--store', '--licence', licence, src, env={'SOURCE_DATE_EPOCH': '1700000000'}))
        self.assertEqual(hashlib.sha256(data[ARCHIVE_START:]).hexdigest(),
                         'dd9cc4caca80115ff26d6f244adb6217aff9d15ea579ed5f89ae69361dfb6a85')

    def test_source_date_epoch_fixes_the_times(self):
        src = self.sample_tree()
        epoch = {'SOURCE_DATE_EPOCH': '1700000000'}
        before = read(self.pack(src, env=epoch))
        without = read(self.pack(src))
        for root, dirs, files in os.walk(src):
            for n in files + dirs:
                os.utime(os.path.join(root, n), (1500000000, 1500000000))
        self.assertEqual(read(self.pack(src, env=epoch)), before)
        self.assertNotEqual(read(self.pack(src)), without, 'file times should show without SOURCE_DATE_EPOCH')

    def test_input_order_and_time_zone_do_not_matter(self):
        one = self.sample_tree({'a/1.txt': b'1'}, [])
        two = self.sample_tree({'b/2.txt': b'2'}, [])
        first = read(self.pack(one, two, env={'TZ': 'UTC'}))
        self.assertEqual(read(self.pack(two, one, env={'TZ': 'Pacific/Kiritimati'})), first)


class ListAndTest(PackTestCase):
    def test_list_shows_the_entries_in_archive_order(self):
        src = self.sample_tree()
        result = run([PACK, '--list', self.pack(src)], check=True)
        lines = result.stdout.decode('utf-8').splitlines()
        names = [line.split(None, 4)[4] for line in lines[1:-1]]
        self.assertEqual(names, sorted(list(SAMPLE_FILES) + [f + '/' for f in SAMPLE_EMPTY_FOLDERS],
                                       key=lambda n: n.encode('utf-8')))
        self.assertTrue(lines[-1].startswith('%d entries' % len(names)))

    def test_damaged_installers(self):
        src = self.sample_tree()
        installer = self.pack(src)
        data = read(installer)
        headers = {h['name'].decode('utf-8'): h for h in walk_local_headers(data)[0]}

        def flip_data(name):
            def damage(d):
                h = headers[name]
                d[h['offset'] + 30 + len(h['name']) + h['packed'] // 2] ^= 0x55
                return d
            return damage

        def central_crc(d):
            d[d.index(b'PK\x01\x02') + 16] ^= 1
            return d

        def second_header(d):
            d[headers['data/deep/er/big.txt']['offset']] = 0
            return d

        # damage, the entry named in the failure (None: the installer as a whole), what is said
        cases = [
            ('stored data', flip_data('data/random.bin'), 'data/random.bin', 'does not decode to its CRC-32'),
            ('deflated data', flip_data('data/deep/er/big.txt'), 'data/deep/er/big.txt',
             'does not decode to its CRC-32'),
            ('cut download', lambda d: d[:-1], None, 'size stamp'),
            ('broken header', second_header, None, 'neither a local header nor the central directory'),
            ('central directory', central_crc, None, 'central directory disagrees'),
        ]
        for case, damage, entry, message in cases:
            with self.subTest(case=case):
                damaged = self.fresh('damaged') + '.exe'
                with open(damaged, 'wb') as f:
                    f.write(damage(bytearray(data)))
                result = self.check_installer(damaged)
                self.assertEqual(result.returncode, 1)
                failures = [line for line in result.stdout.decode('utf-8').splitlines() if line.startswith('FAILED')]
                self.assertTrue(failures and all(message in f or entry is None for f in failures), failures)
                self.assertTrue(any(message in f for f in failures), failures)
                if entry is not None:
                    self.assertEqual(failures, ['FAILED  %s: its data %s' % (entry, message)])
                    transcript, _ = self.install(damaged, exit_code=4)
                    self.assertIn('box %s | %s' % (text('TextErrorCaption'), text('TextCrcMessage')), transcript,
                                  'the installer should agree')

    def test_counts_past_16_bits_have_a_zip64_end_record(self):
        """65,535 entries fill the end record's 16-bit count, which then
        means "see the ZIP64 end record"; the packer writes that record and
        its locator, and the installer, --test, --list and ZIP tools all
        read the archive whole."""
        # Empty files, so that the fixture costs only its count, 16 to a
        # folder, as the headless host reads a folder again after each file
        # it makes; the last one holds bytes, so that reaching it is seen.
        src = self.fresh('many')
        for i in range(65534):
            digits = '%04x' % i
            folder = os.path.join(src, *digits[:3])
            if i % 16 == 0:
                os.makedirs(folder)
            open(os.path.join(folder, digits[3]), 'wb').close()
        last = {'zz-last.txt': b'the last entry\n'}
        write_tree(src, last)
        extra = write_tree(self.fresh('extra'), {'extra.txt': b'one more\n'})
        # entries, inputs, the old option that asked for offsets counted from
        # the file's start (they always are now), installed (else only listed
        # by the installer, which takes a damaged archive for a cut download)
        cases = [(65535, [src], True, True), (65536, [src, extra], False, False)]
        for count, inputs, adjusted, installed in cases:
            with self.subTest(entries=count):
                installer = self.pack(*(['--adjust-offsets'] if adjusted else []), *inputs)
                data = read(installer)
                base = 0
                end = len(data) - 22
                locator, record = end - 20, end - 20 - 56
                cd_size = struct.unpack_from('<I', data, end + 12)[0]
                cd_offset = record - cd_size - base
                self.assertEqual(struct.unpack_from('<4sHHHHIIH', data, end),
                                 (b'PK\x05\x06', 0, 0, 0xFFFF, 0xFFFF, cd_size, cd_offset, 0))
                self.assertEqual(struct.unpack_from('<4sIQI', data, locator), (b'PK\x06\x07', 0, record - base, 1))
                self.assertEqual(struct.unpack_from('<4sQHHIIQQQQ', data, record),
                                 (b'PK\x06\x06', 44, 45, 45, 0, 0, count, count, cd_size, cd_offset))
                self.assertEqual(data[cd_offset + base:cd_offset + base + 4], b'PK\x01\x02')

                tested = self.check_installer(installer)
                self.assertEqual(tested.returncode, 0, tested.stdout[-2000:])
                self.assertTrue(tested.stdout.endswith(b': %d entries verified\n' % count), tested.stdout[-200:])
                listed = run([PACK, '--list', installer], check=True).stdout.splitlines()
                self.assertTrue(listed[-1].startswith(b'%d entries' % count), listed[-1])
                with zipfile.ZipFile(installer) as z:
                    self.assertEqual(len(z.infolist()), count)
                # bsdtar reads the offsets as they stand: counted from the
                # start of the file, they lead to every entry.
                listed_by_bsdtar = run(['bsdtar', '-tf', installer])
                self.assertEqual(listed_by_bsdtar.returncode, 0, listed_by_bsdtar.stderr[-500:])
                self.assertEqual(len(listed_by_bsdtar.stdout.splitlines()), count)
                unzipped = run(['unzip', '-tq', installer])
                self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
                self.assertIn(b'No errors detected', unzipped.stdout)
                drive, temp = self.fresh('drive'), self.fresh('temp')
                os.makedirs(drive)
                os.makedirs(temp)
                result = run([HEADLESS, '--drive', drive, '--temp', temp, '--dest', 'C:\\X'] +
                             ([] if installed else ['--quit']) + [installer])
                transcript = result.stdout.decode()
                self.assertEqual(result.returncode, 0 if installed else 5, transcript)
                self.assertCleanInstall(transcript)
                if installed:
                    target = os.path.join(drive, 'X')
                    self.assertEqual(sum(len(names) for _, _, names in os.walk(target)), count)
                    self.assertEqual(read(os.path.join(target, 'zz-last.txt')), last['zz-last.txt'])
                else:
                    # The packer takes its own installer as a ZIP input, bytes in front and all.
                    as_zip = self.fresh('again') + '.zip'
                    os.link(installer, as_zip)
                    repacked = self.check_installer(self.pack(as_zip))
                    self.assertTrue(repacked.stdout.endswith(b': %d entries verified\n' % count),
                                    repacked.stdout[-200:])


class Progress(PackTestCase):
    def stderr_on_terminal(self, *args):
        master, slave = pty.openpty()
        process = subprocess.Popen([PACK, '-o', self.fresh('p') + '.exe', '--stub', self.stub] + list(args),
                                   stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        output = b''
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        process.wait()
        os.close(master)
        self.assertEqual(process.returncode, 0, output)
        return output

    def test_bar_only_for_large_inputs_on_a_terminal(self):
        large = self.sample_tree({'large.bin': bytes(33 << 20)}, [])
        small = self.sample_tree({'small.txt': b'small'}, [])
        self.assertIn(b'%', self.stderr_on_terminal('--store', large))
        self.assertNotIn(b'%', self.stderr_on_terminal('--store', small))
        piped = run([PACK, '-o', self.fresh('p') + '.exe', '--stub', self.stub, '--store', large], check=True)
        self.assertNotIn(b'\r', piped.stderr)


if __name__ == '__main__':
    main()
