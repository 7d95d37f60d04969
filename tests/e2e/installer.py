"""Builds installer files from a recipe, for the end-to-end cases.

An installer is a stub image, a 4-byte SizeStamp (the size of the whole
file), 4 unread bytes, then a ZIP archive.  The recipe spells out every
entry so that a case can also describe damage that no ZIP tool would write:
a wrong CRC, an odd method, a name with a NUL, a size that runs past the
end of the file, a flipped signature, data descriptors, a wrong stamp.

Recipe (a dict):
  entries: list of entries, each with
    name        text (UTF-8, stored as Windows-1252) or name_hex, or
    name_utf8   text stored as UTF-8, with the UTF-8 flag (bit 11) set
    unicode_path  text: a Unicode path extra field (0x7075) holding it,
                after extra_hex, with the raw name's CRC-32 (or
                unicode_path_crc), in the local header and the central
                record, as ZIP writers put it
    unicode_path_in  "local" or "central": the field in that one only
    central_extra_hex  the central record's extra field bytes, before
                the Unicode path field (otherwise it holds only that)
    central_offset  override of the central record's local-header offset
    packed_suffix_hex  bytes behind the compressed data, inside its size
    text | hex | utf8 | repeat [piece, count] | size_zero N    the data
                (text in Windows-1252, utf8 in UTF-8)
    hole N      N zero bytes, stored, left as a hole: the installer is then
                a Pieces value, written sparse by write_installer
    method      "stored" (default), "deflated", or a number
    crc         override of the CRC field (number)
    flags       general-purpose flags (number)
    extra_hex   extra field bytes
    signature   override of the local header signature (number)
    compressed_size  override of the size field (number)
    uncompressed_size  override of the uncompressed-size field (number)
    extra_length  override of the extra-field length (number)
    descriptor  true: write a data descriptor after the data (flag bit 3)
    central_flags  the central record's flags, when they must disagree with
                the local header's (the central record otherwise repeats
                the local header's fields, overrides included)
    password    encrypt the (compressed) data with the traditional ZIP
                encryption under this password (flag bit 0, 12-byte header
                whose check byte is the CRC's high byte, or the time's high
                byte when flag bit 3 is set)
  stamp_delta  added to the SizeStamp (default 0)
  truncate_archive  bytes cut from the end of the archive, the stamp made
               to match (a download cut short by a tool that fixed the stamp)
  only_image   true: the image alone, nothing appended
  no_central   true: end the archive right after the last entry
  zip64_end    true: a ZIP64 end record and its locator between the central
               directory and the end record, as ZIP64 writers put them
  zip64_marks  true: the end record's count and size say "see the ZIP64
               record", with no ZIP64 record before it
  end_comment  length of a comment written behind the end record
  comment_hex  the comment's bytes instead (a second end record in it)
  absolute_offsets  true: the offsets count from the file's start, as
               `zip -A` leaves them, not from the archive's
  count_delta  added to the end record's counts
  central_suffix_hex  bytes behind the central records, inside the
               directory's size (a record past the count)

A case may also give "publisher": the packer's options for a publisher's
build (--language en, --title...); its recipe is then appended to that
build's image, made by the packer (publisher_image), instead of the stub's.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from installer_layout import IMAGE_SIZE, LAYOUT  # noqa: E402

STORED, DEFLATED = LAYOUT["MethodStored"], LAYOUT["MethodDeflated"]


def entry_data(e):
    if "text" in e:
        return e["text"].encode("cp1252")
    if "hex" in e:
        return bytes.fromhex(e["hex"])
    if "utf8" in e:
        return e["utf8"].encode("utf-8")
    if "repeat" in e:
        piece, count = e["repeat"]
        return piece.encode("cp1252") * count
    if "size_zero" in e:
        return bytes(e["size_zero"])
    return b""


def entry_name(e):
    if "name_hex" in e:
        return bytes.fromhex(e["name_hex"])
    if "name_utf8" in e:
        return e["name_utf8"].encode("utf-8")
    return e["name"].encode("cp1252")


def compress(data, method):
    if method == DEFLATED:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    return data


class Pieces:
    """Bytes with holes: runs of zeros that write_installer leaves as holes
    of a sparse file, so that an installer of gigabytes takes no memory and
    almost no disk."""

    def __init__(self, first=b""):
        self.parts, self.size = [], 0
        self += first

    def __iadd__(self, other):
        for part in other.parts if isinstance(other, Pieces) else [bytes(other)]:
            self.parts.append(part)
            self.size += part if isinstance(part, int) else len(part)
        return self

    def hole(self, count):
        self.parts.append(count)
        self.size += count

    def __len__(self):
        return self.size

    def plain(self):
        """bytes when there is no hole, else the pieces themselves."""
        if any(isinstance(p, int) for p in self.parts):
            return self
        return b"".join(self.parts)


def zeros_crc(count):
    crc, chunk = 0, bytes(1 << 20)
    for _ in range(count // len(chunk)):
        crc = zlib.crc32(chunk, crc)
    return zlib.crc32(bytes(count % len(chunk)), crc)


def write_installer(path, blob):
    with open(path, "wb") as h:
        if not isinstance(blob, Pieces):
            h.write(blob)
            return
        for part in blob.parts:
            if isinstance(part, int):
                h.seek(part, os.SEEK_CUR)
            else:
                h.write(part)
        h.truncate(len(blob))


MASK = 0xFFFFFFFF
MOD_TIME = 0x6000


def _crc_step(register, byte):
    # zlib.crc32 complements before and after; the key schedule wants the
    # bare register step.
    return ~zlib.crc32(bytes([byte]), ~register & MASK) & MASK


def encrypt(data, password, check_byte):
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(plain):
        keys[0] = _crc_step(keys[0], plain)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & MASK
        keys[2] = _crc_step(keys[2], keys[1] >> 24)

    for b in password.encode("cp1252"):
        update(b)
    out = bytearray()
    # Eleven fixed filler bytes keep the fixtures reproducible.
    for plain in bytes(range(0x41, 0x4C)) + bytes([check_byte]) + data:
        t = (keys[2] & 0xFFFF) | 2
        out.append(plain ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(plain)
    return bytes(out)


def build_archive(recipe):
    base = LAYOUT["ArchiveStartOffset"] if recipe.get("absolute_offsets") else 0
    local = Pieces()
    central = bytearray()
    for e in recipe["entries"]:
        method = e.get("method", "stored")
        method = {"stored": STORED, "deflated": DEFLATED}.get(method, method)
        data = entry_data(e)
        name = entry_name(e)
        packed = compress(data, method)
        crc = e.get("crc", zlib.crc32(data))
        if "hole" in e:
            data = packed = Pieces()
            data.hole(e["hole"])
            crc = zeros_crc(e["hole"])
        flags = e.get("flags", 0) | (8 if e.get("descriptor") else 0) | (0x800 if "name_utf8" in e else 0)
        if "password" in e:
            flags |= 1
            check = (MOD_TIME >> 8) if flags & 8 else (crc >> 24)
            packed = encrypt(packed, e["password"], check)
        if "packed_suffix_hex" in e:
            packed = packed + bytes.fromhex(e["packed_suffix_hex"])
        extra = bytes.fromhex(e.get("extra_hex", ""))
        central_extra = bytes.fromhex(e.get("central_extra_hex", ""))
        if "unicode_path" in e:
            utf8 = e["unicode_path"].encode("utf-8")
            field = struct.pack("<HHBI", LAYOUT["UnicodePathFieldId"], 5 + len(utf8), 1,
                                e.get("unicode_path_crc", zlib.crc32(name))) + utf8
            where = e.get("unicode_path_in", "both")
            extra += field if where != "central" else b""
            central_extra += field if where != "local" else b""
        offset = e.get("central_offset", len(local) + base)
        header = struct.pack(
            "<IHHHHHIIIHH",
            e.get("signature", LAYOUT["LocalHeaderSignature"]),
            20,
            flags,
            method,
            MOD_TIME,
            0x5A21,
            0 if e.get("descriptor") else crc,
            e.get("compressed_size", 0 if e.get("descriptor") else len(packed)),
            e.get("uncompressed_size", 0 if e.get("descriptor") else len(data)),
            len(name),
            e.get("extra_length", len(extra)),
        )
        local += header + name + extra
        local += packed
        if e.get("descriptor"):
            local += struct.pack("<IIII", LAYOUT["DataDescriptorSignature"], crc, len(packed), len(data))
        central += struct.pack(
            "<IHHHHHHIIIHHHHHII", LAYOUT["CentralDirectorySignature"], 20, 20, e.get("central_flags", flags), method,
            0x6000, 0x5A21, crc, e.get("compressed_size", len(packed)), e.get("uncompressed_size", len(data)),
            len(name), len(central_extra), 0, 0, 0, 0, offset) + name + central_extra
    central += bytes.fromhex(recipe.get("central_suffix_hex", ""))
    if recipe.get("no_central"):
        return local.plain()
    count = len(recipe["entries"])
    if recipe.get("zip64_end"):
        directory_size = len(central)
        zip64_at = len(local) + directory_size
        central += struct.pack("<IQHHIIQQQQ", LAYOUT["Zip64RecordSignature"], 44, 45, 45, 0, 0, count, count, directory_size,
                               len(local) + base)
        central += struct.pack("<IIQI", LAYOUT["Zip64LocatorSignature"], 0, zip64_at, 1)
        end = struct.pack("<IHHHHIIH", LAYOUT["EndRecordSignature"], 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        local += central + end
        return local.plain()
    comment = b"c" * recipe.get("end_comment", 0)
    if "comment_hex" in recipe:
        comment = bytes.fromhex(recipe["comment_hex"])
    count += recipe.get("count_delta", 0)
    if recipe.get("zip64_marks"):
        end = struct.pack("<IHHHHIIH", LAYOUT["EndRecordSignature"], 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                          len(comment))
    else:
        end = struct.pack("<IHHHHIIH", LAYOUT["EndRecordSignature"], 0, 0, count, count, len(central),
                          len(local) + base, len(comment))
    local += central + end + comment
    return local.plain()


def image_end(installer):
    """Where a PE image ends in an installer file: the end of its last
    section in the file (a publisher's build is not padded)."""
    pe = struct.unpack_from("<I", installer, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", installer, pe + 6)[0], struct.unpack_from("<H", installer, pe + 20)[0]
    table = pe + 24 + optional_size
    end = 0
    for i in range(count):
        raw_size, raw = struct.unpack_from("<II", installer, table + 40 * i + 16)
        end = max(end, raw + raw_size)
    return end


def publisher_image(options, packer):
    """The image of a publisher's build, as sfx-pack makes it with these
    options (around one file, whose archive is then cut away), for a case's
    recipe to be appended to."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory(prefix="sfx-publisher-") as scratch:
        with open(os.path.join(scratch, "x.txt"), "wb") as h:
            h.write(b"x")
        out = os.path.join(scratch, "setup.exe")
        subprocess.run([packer, "--quiet", "-o", out] + options + [os.path.join(scratch, "x.txt")], check=True)
        with open(out, "rb") as h:
            installer = h.read()
    return installer[:image_end(installer)]


def build_installer(recipe, image=None):
    if image is None:
        image = bytes(IMAGE_SIZE)
    if recipe.get("only_image"):
        return image
    archive = build_archive(recipe)
    if recipe.get("truncate_archive"):
        archive = archive[: len(archive) - recipe["truncate_archive"]]
    size = len(image) + 8 + len(archive)
    stamp = (size + recipe.get("stamp_delta", 0)) & 0xFFFFFFFF
    installer = Pieces(image + struct.pack("<II", stamp, 0))
    installer += archive
    return installer.plain()
