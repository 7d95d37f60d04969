/* InputZip: reads the end record and central directory of an input ZIP.
 *
 * Archives with bytes in front (self-extractors, our own installers) are
 * read like unzip reads them: the distance between where the central
 * directory is and where the end record says it is shifts every offset.
 *
 * Names: the UTF-8 flag or an Info-ZIP Unicode path field says UTF-8; other
 * names are taken as UTF-8 when they are valid UTF-8 (what Unix tools write
 * without saying so), else as CP437, the format's own code page. */
#include "InputZip.h"

#include <libdeflate.h>
#include <string.h>

#include <memory>

#include "Cp1252.h"
#include "EntryNames.h"
#include "MappedFile.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

const uint32_t Zip64LocatorSignature = 0x07064B50;

struct ZipReader {
    std::string path;
    std::string origin;
    MappedFile file;
};

[[noreturn]] void RefuseDamaged(const ZipReader &zip, const std::string &what)
{
    Refuse(zip.origin + " is not a ZIP archive the packer can read: " + what);
}

/* The end record nearest the end of the file whose comment fits in it. */
size_t FindEndRecord(const ZipReader &zip)
{
    const MappedFile &f = zip.file;
    if (f.size < EndRecordBytes)
        RefuseDamaged(zip, "it is too short");
    size_t lowest = f.size - EndRecordBytes > 0xFFFF ? f.size - EndRecordBytes - 0xFFFF : 0;
    for (size_t pos = f.size - EndRecordBytes + 1; pos-- > lowest;)
        if (Little32(f.data + pos) == EndSignature && pos + EndRecordBytes + Little16(f.data + pos + 20) <= f.size)
            return pos;
    RefuseDamaged(zip, "it has no end-of-central-directory record");
}

const char *MethodName(uint16_t method)
{
    switch (method) {
    case 1: return " (shrink)";
    case 6: return " (implode)";
    case 9: return " (deflate64)";
    case 12: return " (bzip2)";
    case 14: return " (LZMA)";
    case 93: return " (Zstandard)";
    case 95: return " (XZ)";
    case 98: return " (PPMd)";
    case 99: return " (AES encryption)";
    default: return "";
    }
}

/* The Info-ZIP Unicode path field, when it belongs to this very name. */
bool UnicodePathFromExtra(const uint8_t *extra, size_t length, const std::string &rawName, std::string &utf8)
{
    for (size_t i = 0; i + 4 <= length;) {
        uint16_t tag = Little16(extra + i);
        size_t size = Little16(extra + i + 2);
        if (i + 4 + size > length)
            return false;
        if (tag == UnicodePathField && size >= 5 && extra[i + 4] == 1) {
            uint32_t nameCrc = Little32(extra + i + 5);
            if (nameCrc == libdeflate_crc32(0, rawName.data(), rawName.size())) {
                utf8.assign((const char *)extra + i + 9, size - 5);
                return IsValidUtf8(utf8);
            }
        }
        i += 4 + size;
    }
    return false;
}

std::string DecodedName(const ZipReader &zip, const std::string &raw, uint16_t flags, const uint8_t *extra,
                        size_t extraLength)
{
    std::string utf8;
    if (flags & 0x0800) {
        if (!IsValidUtf8(raw))
            Refuse("an entry of " + zip.origin + " is marked UTF-8 but its name is not valid UTF-8");
        utf8 = raw;
    } else if (!UnicodePathFromExtra(extra, extraLength, raw, utf8)) {
        utf8 = IsValidUtf8(raw) ? raw : Cp437ToUtf8(raw);
    }
    /* Archives made on Windows may separate folders with '\'; archives
     * made from "." (bsdtar) name everything "./...". */
    for (char &c : utf8)
        if (c == '\\')
            c = '/';
    while (utf8.compare(0, 2, "./") == 0)
        utf8.erase(0, 2);
    return utf8;
}

void RefuseUnsupportedEntry(const ZipReader &zip, const std::string &name, uint16_t flags, uint16_t method)
{
    std::string entry = "entry " + Quoted(name) + " of " + zip.origin;
    if (flags & (0x0040 | 0x2000))
        Refuse(entry + " uses strong encryption, which the installer cannot decrypt");
    if (method != 0 && method != 8)
        Refuse(entry + " uses compression method " + std::to_string(method) + MethodName(method) +
               "; the installer decodes only stored (0) and deflated (8) entries");
}

/* Where an entry's data starts, from its local header. */
size_t DataStart(const ZipReader &zip, const std::string &name, uint64_t localOffset, uint64_t centralStart)
{
    const MappedFile &f = zip.file;
    if (localOffset + LocalHeaderBytes > centralStart || Little32(f.data + localOffset) != LocalSignature)
        RefuseDamaged(zip, "the local header of " + Quoted(name) + " is missing");
    return (size_t)(localOffset + LocalHeaderBytes + Little16(f.data + localOffset + 26) +
                    Little16(f.data + localOffset + 28));
}

PackEntry EntryFromCentralRecord(const ZipReader &zip, const uint8_t *r, int64_t shift, uint64_t centralStart)
{
    uint16_t flags = Little16(r + 8);
    uint16_t method = Little16(r + 10);
    uint32_t packedSize = Little32(r + 20);
    uint32_t size = Little32(r + 24);
    uint16_t nameLength = Little16(r + 28);
    uint16_t extraLength = Little16(r + 30);
    uint32_t localOffset = Little32(r + 42);
    std::string raw((const char *)r + CentralRecordBytes, nameLength);
    std::string name = DecodedName(zip, raw, flags, r + CentralRecordBytes + nameLength, extraLength);
    if (raw.find('\0') != std::string::npos)
        Refuse("entry " + Quoted(name) + " of " + zip.origin + " holds a NUL byte in its name");
    if (packedSize == 0xFFFFFFFFu || size == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu)
        Refuse("entry " + Quoted(name) + " of " + zip.origin + " is stored as Zip64; the installer cannot read Zip64");
    RefuseUnsupportedEntry(zip, name, flags, method);
    size_t start = DataStart(zip, name, (uint64_t)((int64_t)localOffset + shift), centralStart);
    if (start + (uint64_t)packedSize > centralStart)
        RefuseDamaged(zip, "the data of " + Quoted(name) + " runs past the central directory");
    if ((flags & 1) && packedSize < 12)
        RefuseDamaged(zip, "the encrypted entry " + Quoted(name) + " is shorter than its encryption header");

    PackEntry entry;
    entry.name = EntryNameFromUtf8(name, zip.origin);
    entry.shownName = name;
    entry.origin = zip.origin;
    entry.folder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
    entry.source = EntrySource::ZipEntry;
    entry.zip.packed = zip.file.data + start;
    entry.zip.packedSize = packedSize;
    entry.zip.size = size;
    entry.zip.crc = Little32(r + 16);
    entry.zip.method = method;
    entry.zip.flags = flags;
    entry.zip.dosTime = Little16(r + 12);
    entry.zip.dosDate = Little16(r + 14);
    return entry;
}

uint64_t Little64(const uint8_t *p)
{
    return Little32(p) | ((uint64_t)Little32(p + 4) << 32);
}

bool HasZip64Field(const uint8_t *extra, size_t length)
{
    for (size_t i = 0; i + 4 <= length; i += 4 + Little16(extra + i + 2))
        if (Little16(extra + i) == 0x0001)
            return true;
    return false;
}

/* A Zip64 archive is refused by the first entry that needs Zip64, so the
 * publisher knows which file is too large; by the archive's name when the
 * Zip64 records cannot be followed or no entry needs them. */
[[noreturn]] void RefuseZip64(const ZipReader &zip, size_t end)
{
    const MappedFile &f = zip.file;
    if (end >= 20 && Little32(f.data + end - 20) == Zip64LocatorSignature) {
        uint64_t record = Little64(f.data + end - 20 + 8);
        if (record + 56 <= f.size && Little32(f.data + record) == 0x06064B50) {
            uint64_t count = Little64(f.data + record + 32);
            uint64_t pos = Little64(f.data + record + 48);
            for (uint64_t i = 0; i < count && pos + CentralRecordBytes <= f.size; i++) {
                const uint8_t *r = f.data + pos;
                if (Little32(r) != CentralSignature)
                    break;
                size_t nameLength = Little16(r + 28), extraLength = Little16(r + 30);
                if (pos + CentralRecordBytes + nameLength + extraLength > f.size)
                    break;
                std::string raw((const char *)r + CentralRecordBytes, nameLength);
                if (Little32(r + 20) == 0xFFFFFFFFu || Little32(r + 24) == 0xFFFFFFFFu ||
                    Little32(r + 42) == 0xFFFFFFFFu || HasZip64Field(r + CentralRecordBytes + nameLength, extraLength))
                    Refuse("entry " + Quoted(IsValidUtf8(raw) ? raw : Cp437ToUtf8(raw)) + " of " + zip.origin +
                           " is stored as Zip64; the installer cannot read Zip64");
                pos += CentralRecordBytes + nameLength + extraLength + Little16(r + 32);
            }
        }
    }
    Refuse(zip.origin + " is a Zip64 archive; the installer cannot read Zip64");
}

} // namespace

bool IsZipInputName(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 0x20);
    return tail == ".zip";
}

void CollectZip(const std::string &path, std::vector<PackEntry> &entries)
{
    ZipReader zip;
    zip.path = path;
    zip.origin = Quoted(path);
    zip.file = MapWholeFile(path);
    const MappedFile &f = zip.file;
    size_t end = FindEndRecord(zip);
    const uint8_t *e = f.data + end;
    uint16_t count = Little16(e + 10);
    uint32_t centralSize = Little32(e + 12);
    uint32_t centralOffset = Little32(e + 16);
    if ((end >= 20 && Little32(f.data + end - 20) == Zip64LocatorSignature) || count == 0xFFFF ||
        centralSize == 0xFFFFFFFFu || centralOffset == 0xFFFFFFFFu)
        RefuseZip64(zip, end);
    if (Little16(e + 4) != 0 || Little16(e + 6) != 0 || Little16(e + 8) != count)
        Refuse(zip.origin + " spans several disks; join it into one archive first");
    if (centralSize > end)
        RefuseDamaged(zip, "its central directory would start before the file");
    uint64_t centralStart = end - centralSize;
    int64_t shift = (int64_t)centralStart - (int64_t)centralOffset;
    if (shift < 0)
        RefuseDamaged(zip, "its central directory is not where its end record says");
    size_t before = entries.size();
    size_t pos = (size_t)centralStart;
    for (unsigned i = 0; i < count; i++) {
        if (pos + CentralRecordBytes > end || Little32(f.data + pos) != CentralSignature)
            RefuseDamaged(zip, "its central directory is cut short");
        size_t recordSize = CentralRecordBytes + Little16(f.data + pos + 28) + Little16(f.data + pos + 30) +
                            Little16(f.data + pos + 32);
        if (pos + recordSize > end)
            RefuseDamaged(zip, "its central directory is cut short");
        PackEntry entry = EntryFromCentralRecord(zip, f.data + pos, shift, centralStart);
        if (!(entry.name.empty() && entry.folder)) /* the folder "./" itself */
            entries.push_back(entry);
        pos += recordSize;
    }
    if (entries.size() == before)
        Warn(zip.origin + " holds no entries");
}

bool ZipDataMatches(const uint8_t *packed, uint32_t packedSize, uint16_t method, uint32_t size, uint32_t crc)
{
    if (method == 0)
        return packedSize == size && libdeflate_crc32(0, packed, packedSize) == crc;
    std::unique_ptr<uint8_t[]> plain(new uint8_t[size > 0 ? size : 1]);
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    size_t in = 0, out = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(d, packed, packedSize, plain.get(), size, &in, &out);
    libdeflate_free_decompressor(d);
    return result == LIBDEFLATE_SUCCESS && out == size && libdeflate_crc32(0, plain.get(), out) == crc;
}

void VerifyZipEntryData(const PackEntry &entry)
{
    const ZipEntryData &z = entry.zip;
    if (entry.source != EntrySource::ZipEntry || (z.flags & 1))
        return;
    if (!ZipDataMatches(z.packed, z.packedSize, z.method, z.size, z.crc))
        Refuse("entry " + Quoted(entry.shownName) + " of " + entry.origin +
               " is damaged: its data does not give its size and CRC-32");
}
