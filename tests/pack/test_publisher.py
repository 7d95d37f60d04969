#!/usr/bin/env python3
"""The publisher's build: what sfx-pack writes into the stub's image for
--destination, --title, --icon, --language, --texts and the version data.

- Default: without any of them the installer carries the shipped image byte
  for byte and its archive starts at the layout's place.
- Image: a customized image is a sound PE image (windres lists its
  resources, objdump its sections), with the stub's code, flags and imports,
  its checksum right, the icon's images carried byte for byte, the version
  block the publisher asked for, and its archive where its build data says.
- Texts: a publisher's texts file, started from --print-texts, is what the
  installer shows.
- Refusals: every bad value exits 1 with one line and no output.

The PE parsing here is the tests' own, an oracle independent of the
packer's (tools/pack/PeImage.cpp).

    test_publisher.py [GROUP]
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from packtest import ARCHIVE_START, IMAGE_SIZE, LOCAL_SIG, PACK, PackTestCase, main, run, write_tree  # noqa: E402

STUB = os.environ.get('SFX_STUB', 'build/win32/stub.exe')
OBJDUMP = shutil.which('i686-w64-mingw32-objdump')
WINDRES = shutil.which('i686-w64-mingw32-windres')


def png(size, colour):
    """A small truecolour PNG, as icon editors store large icon images."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(colour) * size for _ in range(size))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def bitmap(size):
    """A 32-bit bitmap icon image: its header (height doubled for the mask),
    the pixels, the mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b'\x10\x20\x30\xff' * size * size + b'\0' * (size * ((size + 31) // 32) * 4)


def ico(images):
    """An .ico file of (width, bytes) images."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for width, data in images:
        out += struct.pack('<BBBBHHII', width % 256, width % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def pe_sections(image):
    pe = struct.unpack_from('<I', image, 0x3C)[0]
    count, optional_size = struct.unpack_from('<HH', image, pe + 6)[0], struct.unpack_from('<H', image, pe + 20)[0]
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        name = image[table + 40 * i:table + 40 * i + 8].rstrip(b'\0').decode()
        vsize, address, raw_size, raw = struct.unpack_from('<IIII', image, table + 40 * i + 8)
        sections.append((name, vsize, address, raw_size, raw))
    return pe, sections


def image_of(installer):
    _, sections = pe_sections(installer)
    return installer[:max(raw + raw_size for _, _, _, raw_size, raw in sections)]


def pe_checksum(image):
    """The PE checksum, written again here as an oracle: the 16-bit
    one's-complement sum of the words with the field read as zero, plus
    the length."""
    pe = struct.unpack_from('<I', image, 0x3C)[0]
    data = bytearray(image)
    data[pe + 88:pe + 92] = b'\0\0\0\0'
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack('<H', bytes(data)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(image)) & 0xFFFFFFFF


def resources(image):
    """The resource tree: {(type, name, language): bytes}, names as text."""
    pe, sections = pe_sections(image)
    rva = struct.unpack_from('<I', image, pe + 24 + 96 + 8 * 2)[0]
    section = [s for s in sections if s[2] == rva][0]
    base = section[4]
    found = {}

    def key(field):
        if field & 0x80000000:
            at = base + (field & 0x7FFFFFFF)
            n = struct.unpack_from('<H', image, at)[0]
            return image[at + 2:at + 2 + 2 * n].decode('utf-16-le')
        return field

    def walk(offset, path):
        named, numbered = struct.unpack_from('<HH', image, base + offset + 12)
        for i in range(named + numbered):
            k, target = struct.unpack_from('<II', image, base + offset + 16 + 8 * i)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, path + [key(k)])
            else:
                data_rva, size = struct.unpack_from('<II', image, base + target)
                at = base + data_rva - rva
                found[tuple(path + [k])] = image[at:at + size]
    walk(0, [])
    return found


def version_strings(block):
    """The StringFileInfo texts of a version block, read as its UTF-16."""
    text = block.decode('utf-16-le', errors='replace')
    out = {}
    for name in ('CompanyName', 'FileDescription', 'FileVersion', 'LegalCopyright', 'OriginalFilename',
                 'ProductName', 'ProductVersion'):
        at = text.find(name + '\0')
        if at >= 0:
            rest = text[at + len(name) + 1:].lstrip('\0')
            out[name] = rest[:rest.index('\0')]
    return out


class Default(PackTestCase):
    def test_without_options_the_installer_carries_the_shipped_image(self):
        src = self.sample_tree({'a.txt': b'alpha'})
        out = self.fresh('setup') + '.exe'
        run([PACK, '--quiet', '-o', out, src], check=True)
        with open(out, 'rb') as h, open(STUB, 'rb') as s:
            installer, stub = h.read(), s.read()
        self.assertEqual(len(stub), IMAGE_SIZE)
        self.assertEqual(installer[:IMAGE_SIZE], stub)
        self.assertEqual(struct.unpack_from('<I', installer, IMAGE_SIZE)[0], len(installer))
        self.assertEqual(struct.unpack_from('<I', installer, ARCHIVE_START)[0], LOCAL_SIG)
        self.assertNotIn((10, 1), [k[:2] for k in resources(stub)], 'the shipped stub holds no build data')


class Image(PackTestCase):
    OPTIONS = ['--language', 'en', '--destination', '\\Acme Outils\\', '--title', 'Acme Outils 2.1',
               '--product', 'Acme Outils', '--company', 'Acme SA', '--product-version', '2.1.7',
               '--description', 'Acme Outils setup', '--copyright', '\u00a9 2027 Acme SA']

    def build(self, extra=()):
        src = self.sample_tree({'a.txt': b'alpha', 'docs/b.txt': b'bravo' * 100})
        out = os.path.join(self.fresh('out'), 'acme-setup.exe')
        os.makedirs(os.path.dirname(out))
        run([PACK, '--quiet', '-o', out] + self.OPTIONS + list(extra) + [src], check=True)
        with open(out, 'rb') as h:
            return out, h.read()

    def test_the_image_is_the_stubs_with_the_publishers_resources(self):
        images = [(16, bitmap(16)), (32, png(32, (200, 30, 30))), (256, png(256, (30, 30, 200)))]
        icon = self.path('acme.ico')
        with open(icon, 'wb') as h:
            h.write(ico(images))
        out, installer = self.build(['--icon', icon])
        with open(STUB, 'rb') as h:
            stub = h.read()
        image = image_of(installer)
        # The archive starts right behind the image, as its build data says,
        # and the stamp is the whole file's size.
        self.assertEqual(struct.unpack_from('<I', installer, len(image))[0], len(installer))
        self.assertEqual(struct.unpack_from('<I', installer, len(image) + 8)[0], LOCAL_SIG)
        build = resources(image)[(10, 1, 0)]
        self.assertEqual(build[:4], b'SFXB')
        self.assertEqual(struct.unpack_from('<I', build, 4)[0], len(image) + 8)
        # The stub's code, imports and flags: every section but the
        # resources and what follows them is the stub's, byte for byte, and
        # the header's ASLR, DEP and the rest are unchanged.
        _, stub_sections = pe_sections(stub)
        _, sections = pe_sections(image)
        self.assertEqual([s[0] for s in sections], [s[0] for s in stub_sections])
        for (name, vsize, address, raw_size, raw), old in zip(sections, stub_sections):
            if name in ('.rsrc', '.reloc'):
                continue
            self.assertEqual((vsize, address, raw_size, raw), old[1:], name)
        reloc, old_reloc = sections[-1], stub_sections[-1]
        self.assertEqual(image[reloc[4]:reloc[4] + reloc[3]], stub[old_reloc[4]:old_reloc[4] + old_reloc[3]])
        pe = struct.unpack_from('<I', image, 0x3C)[0]
        self.assertEqual(struct.unpack_from('<H', image, pe + 24 + 70)[0],
                         struct.unpack_from('<H', stub, pe + 24 + 70)[0], 'DllCharacteristics')
        self.assertEqual(struct.unpack_from('<I', image, pe + 88)[0], pe_checksum(image))
        # The icon: every image byte for byte, one group naming them.
        found = resources(image)
        icons = sorted((k[1], v) for k, v in found.items() if k[0] == 3)
        self.assertEqual([v for _, v in icons], [data for _, data in images])
        groups = [v for k, v in found.items() if k[0] == 14]
        self.assertEqual(len(groups), 1)
        self.assertEqual(struct.unpack_from('<HHH', groups[0]), (0, 1, len(images)))
        # The version block.
        version = [v for k, v in found.items() if k[0] == 16]
        self.assertEqual(len(version), 1)
        self.assertEqual(version_strings(version[0]), {
            'CompanyName': 'Acme SA', 'FileDescription': 'Acme Outils setup', 'FileVersion': '2.1.7',
            'LegalCopyright': '\u00a9 2027 Acme SA', 'OriginalFilename': 'acme-setup.exe',
            'ProductName': 'Acme Outils', 'ProductVersion': '2.1.7'})
        fixed = version[0].index(struct.pack('<I', 0xFEEF04BD))
        self.assertEqual(struct.unpack_from('<IIII', version[0], fixed + 8), (0x20001, 0x70000, 0x20001, 0x70000))
        # The dialogs in the build's words and language (English of the
        # United States), the manifest as it was.
        dialogs = {(k[1], k[2]): v for k, v in found.items() if k[0] == 5}
        self.assertEqual(set(dialogs), {('MAINDIALOG', 0x0409), ('FILEEXIST', 0x0409), ('PASSWD', 0x0409)})
        for name, words in (('MAINDIALOG', ['Acme Outils 2.1', '&Destination folder:', '&Install', '&Cancel']),
                            ('FILEEXIST', ['Confirm file replace', '&Yes', '&No', "&Don't ask again"]),
                            ('PASSWD', ['Enter your password...', '&OK'])):
            for word in words:
                self.assertIn(word.encode('utf-16-le') + b'\0\0', dialogs[(name, 0x0409)], (name, word))
        self.assertIn(24, {k[0] for k in found})
        # The packer's own reading and the binutils' agree that it is sound.
        self.assertInstallerPasses(out)
        if OBJDUMP:
            dump = subprocess.run([OBJDUMP, '-p', out], capture_output=True, text=True, check=True).stdout
            self.assertIn('Resource Directory [.rsrc]', dump)
        if WINDRES:
            listed = subprocess.run([WINDRES, '-i', out, '-O', 'rc'], capture_output=True, text=True)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertIn('Acme Outils setup', listed.stdout)

    def test_auto_carries_the_dialogs_in_both_languages(self):
        src = self.sample_tree({'a.txt': b'alpha'})
        out = self.fresh('auto') + '.exe'
        run([PACK, '--quiet', '-o', out, '--language', 'auto', '--title', 'Acme', src], check=True)
        with open(out, 'rb') as h:
            found = resources(image_of(h.read()))
        mains = {k[2]: v for k, v in found.items() if k[0] == 5 and k[1] == 'MAINDIALOG'}
        self.assertEqual(set(mains), {0x040C, 0x0409})
        self.assertIn('&Installer'.encode('utf-16-le'), mains[0x040C])
        self.assertIn('&Install\0'.encode('utf-16-le'), mains[0x0409])
        for dialog in mains.values():
            self.assertIn('Acme\0'.encode('utf-16-le'), dialog)

    def test_without_an_icon_the_stubs_icon_stays(self):
        _, installer = self.build()
        with open(STUB, 'rb') as h:
            stub = h.read()
        icons = lambda image: sorted(v for k, v in resources(image).items() if k[0] in (3, 14))  # noqa: E731
        self.assertEqual(icons(image_of(installer)), icons(stub))

    def test_damaged_resource_tables_make_a_damaged_installer(self):
        out, installer = self.build()
        pe, sections = pe_sections(installer)
        rsrc = [s for s in sections if s[0] == '.rsrc'][0]
        damaged = bytearray(installer)
        struct.pack_into('<H', damaged, rsrc[4] + 14, 0xFFFF)  # the root lists more entries than it holds
        with open(out, 'wb') as h:
            h.write(damaged)
        transcript, _ = self.install(out, exit_code=1)
        self.assertIn('box Erreur | Erreur dans l', transcript)
        checked = run([PACK, '--test', out])
        self.assertEqual(checked.returncode, 1)
        self.assertIn(b'build resource is damaged', checked.stdout + checked.stderr)

    def test_the_list_and_the_installation_see_the_publishers_archive(self):
        out, _ = self.build()
        listed = run([PACK, '--list', out])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(b'docs/b.txt', listed.stdout)
        transcript, (files, _) = self.install(out)
        self.assertEqual(files, {'a.txt': b'alpha', 'docs/b.txt': b'bravo' * 100})
        self.assertIn('status Extracting: C:\\X\\a.txt', transcript)


class Texts(PackTestCase):
    def test_a_texts_file_started_from_print_texts_is_what_the_installer_shows(self):
        printed = run([PACK, '--print-texts', 'en'], check=True).stdout.decode('utf-8')
        german = printed.replace('language = 0x09', 'language = 0x07')
        german = german.replace('ErrorCaption = "Error"', 'ErrorCaption = "Fehler"')
        german = german.replace('CrcMessage = "CRC error"', 'CrcMessage = "CRC-Fehler \\"pr\u00fcfen\\""')
        german = german.replace('ExtractionStatus = "Extracting: "', 'ExtractionStatus = "Entpacken: "')
        texts = self.path('deutsch.txt')
        with open(texts, 'w', encoding='utf-8') as h:
            h.write(german)
        src = self.path('src')
        write_tree(src, {'a.txt': b'alpha'})
        installer = self.fresh('setup') + '.exe'
        run([PACK, '--quiet', '-o', installer, '--texts', texts, src], check=True)
        transcript, _ = self.install(installer)
        self.assertIn('status Entpacken: C:\\X\\a.txt', transcript)
        # French is today's texts, byte for byte, as SFXtexts.h holds them.
        french = run([PACK, '--print-texts', 'fr'], check=True).stdout.decode('utf-8')
        self.assertIn('StampMessage = "Erreur dans l\'archive. Veuillez recommancer le t\u00e9l\u00e9chargement."', french)

    def test_every_language_gives_every_text_once(self):
        names = None
        for language in ('fr', 'en'):
            lines = [line.split(' = ')[0] for line in run([PACK, '--print-texts', language], check=True)
                     .stdout.decode('utf-8').splitlines() if ' = ' in line and not line.startswith('#')]
            self.assertEqual(len(lines), len(set(lines)), language)
            names = names or lines
            self.assertEqual(lines, names, language)


class Refusals(PackTestCase):
    def test_each_bad_value_is_one_line_exit_1_and_no_output(self):
        src = self.path('src')
        write_tree(src, {'a.txt': b'alpha'})
        not_icon = self.path('not.ico')
        with open(not_icon, 'wb') as h:
            h.write(b'plain text, no icon\n')
        cut_icon = self.path('cut.ico')
        with open(cut_icon, 'wb') as h:
            h.write(ico([(32, png(32, (1, 2, 3)))])[:40])
        huge_icon = self.path('huge.ico')
        with open(huge_icon, 'wb') as h:
            h.write(ico([(256, png(32, (1, 2, 3)) + bytes(1100000))]))
        no_image = self.path('empty.ico')
        with open(no_image, 'wb') as h:
            h.write(struct.pack('<HHH', 0, 1, 0))
        printed = run([PACK, '--print-texts', 'en'], check=True).stdout.decode('utf-8')
        incomplete = self.path('incomplete.txt')
        with open(incomplete, 'w', encoding='utf-8') as h:
            h.write('\n'.join(line for line in printed.splitlines() if not line.startswith('CrcMessage')))
        unknown_name = self.path('unknown.txt')
        with open(unknown_name, 'w', encoding='utf-8') as h:
            h.write(printed + 'Greeting = "hello"\n')
        control = self.path('control.txt')
        with open(control, 'w', encoding='utf-8') as h:
            h.write(printed.replace('"Error"', '"Err\tor"'))
        cases = [
            (['--title', 'x' * 81], 'at most 80'),
            (['--title', 'a\nb'], 'control character'),
            (['--product', 'p' * 101], 'at most 100'),
            (['--copyright', '\u00a9' * 201], 'at most 200'),
            (['--company', 'Acme\x07'], 'control character'),
            (['--destination', '\\Acme\\..\\..\\Windows\\'], 'climbs out'),
            (['--destination', 'Acme\\'], 'must begin with'),
            (['--destination', '\\\\server\\share\\'], 'must begin with'),
            (['--destination', '\\Acme\\CON\\'], 'cannot create'),
            (['--destination', '\\Acme|Outils\\'], 'cannot create'),
            (['--destination', 'C:\\Acme\\\\Outils'], 'empty folder name'),
            (['--destination', '\\' + 'd' * 200], 'at most 200'),
            (['--icon', not_icon], 'not a valid .ico'),
            (['--icon', cut_icon], 'not a valid .ico'),
            (['--icon', no_image], 'not a valid .ico'),
            (['--icon', huge_icon], 'larger than'),
            (['--icon', self.path('missing.ico')], 'cannot use'),
            (['--icon', src], 'folder'),
            (['--product-version', '1.2'], 'not a version'),
            (['--product-version', '1.2.3.4.5'], 'not a version'),
            (['--product-version', '1.x.3'], 'not a version'),
            (['--product-version', '70000.0.0'], 'not a version'),
            (['--language', 'de'], 'unknown language'),
            (['--texts', incomplete], 'lacks CrcMessage'),
            (['--texts', unknown_name], 'Greeting'),
            (['--texts', control], 'control character'),
            (['--texts', incomplete, '--language', 'en'], 'not both'),
        ]
        for options, why in cases:
            with self.subTest(options=options):
                message = self.pack_fails(*(options + [src]))
                self.assertIn(why, message)
                self.assertEqual(len(message.strip().splitlines()), 1, message)


if __name__ == '__main__':
    main()
