/* InputZip: reads the end record and central directory of an input ZIP,
 * checks every entry's local header against its central record, and
 * refuses entries that share bytes.
 *
 * Archives with bytes in front (self-extractors, our own installers) are
 * read like unzip reads them: the distance between where the central
 * directory is and where the end record says it is shifts every offset.
 *
 * Zip64 entries are taken when their sizes fit in 32 bits.
 *
 * Names: the UTF-8 flag or an Info-ZIP Unicode path field says UTF-8; other
 * names are taken as UTF-8 when they are valid UTF-8 (what Unix tools write
 * without saying so), else as CP437, the format's own code page.
 *
 * Only the end record, the central directory and the local headers are
 * read here; entry data is read in pieces when it is checked and copied. */
#include "InputZip.h"

#include <string.h>

#include <algorithm>

#include "../../stub/archive/SFXcrypt.h"
#include "../../stub/archive/SFXextr.h"
#include "Cp1252.h"
#include "EntryNames.h"
#include "HostFiles.h"
#include "Report.h"
#include "ToolPlatform.h"
#include "ZipRecords.h"

namespace {

/* A central directory of 65,535 entries with ordinary names takes a few
 * MiB; one larger than this is refused rather than held in memory. */
const uint32_t LargestCentralDirectory = 64u << 20;

struct ZipReader {
    std::string path;
    std::string origin;
    FILE *file = nullptr;
    uint64_t size = 0;
};

[[noreturn]] void RefuseDamaged(const ZipReader &zip, const std::string &what)
{
    Refuse(zip.origin + " is not a ZIP archive the packer can read: " + what);
}

[[noreturn]] void RefuseOverlap(const ZipReader &zip, const std::string &detail)
{
    Refuse(zip.origin + ": entries overlap: not a sound ZIP file (" + detail + ")");
}

/* count bytes at offset; fewer when the file ends first. */
std::vector<uint8_t> ReadAt(const ZipReader &zip, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    if (offset > zip.size || !SeekHostFile(zip.file, offset))
        return std::vector<uint8_t>();
    bytes.resize(ReadHostFile(zip.file, bytes.data(), count));
    if (ferror(zip.file))
        Refuse("cannot read " + zip.origin + ": read error");
    return bytes;
}

[[noreturn]] void RefuseZip64(const ZipReader &zip, uint64_t end);

/* Zip64 moves each figure whose 32-bit field holds 0xFFFFFFFF into the
 * extra field of id 1, as 64 bits, in the order size, packed size, local
 * header offset.  Zip64 writers do so for small entries too (Info-ZIP's
 * zip -fz, Python's force_zip64, bsdtar's zip64 option), and such an entry
 * is one the installer reads once the packer writes its figures in the
 * 32-bit fields.  False when a figure is not there. */
bool WidenFromZip64Field(const uint8_t *extra, size_t length, uint64_t *const figures[], size_t count)
{
    const uint8_t *field = nullptr;
    size_t fieldSize = 0;
    for (size_t i = 0; i + 4 <= length; i += 4 + Little16(extra + i + 2))
        if (Little16(extra + i) == 0x0001) {
            field = extra + i + 4;
            fieldSize = std::min<size_t>(Little16(extra + i + 2), length - i - 4);
            break;
        }
    size_t at = 0;
    for (size_t k = 0; k < count; k++) {
        if (*figures[k] != 0xFFFFFFFFu)
            continue;
        if (field == nullptr || at + 8 > fieldSize)
            return false;
        *figures[k] = Little64(field + at);
        at += 8;
    }
    return true;
}

bool HasZip64Field(const uint8_t *extra, size_t length)
{
    for (size_t i = 0; i + 4 <= length; i += 4 + Little16(extra + i + 2))
        if (Little16(extra + i) == 0x0001)
            return true;
    return false;
}

/* Sizes that fit the installer's 32-bit fields, else the true reason. */
void RefuseEntryPast4GiB(const std::string &name, const std::string &origin, uint64_t size, uint64_t packedSize)
{
    if (size >= 0xFFFFFFFFu || packedSize >= 0xFFFFFFFFu)
        Refuse("entry " + Quoted(name) + " of " + origin + " is " + std::to_string(std::max(size, packedSize)) +
               " bytes, 4 GiB or more; the installer reads sizes of 32 bits, no Zip64 entry");
}

/* The end records as the installer finds them (FindEndRecords), in the
 * file's last EndSearchSize bytes, which tail holds from tailStart on. */
EndRecords FindEndRecord(const ZipReader &zip, std::vector<uint8_t> &tail, uint64_t &tailStart)
{
    if (zip.size < EndRecordSize)
        RefuseDamaged(zip, "it is too short");
    uint64_t want = std::min<uint64_t>(zip.size, EndSearchSize);
    tailStart = zip.size - want;
    tail = ReadAt(zip, tailStart, (size_t)want);
    if (tail.size() != want)
        RefuseDamaged(zip, "it could not be read to its end");
    EndRecords records;
    switch (FindEndRecords(tail.data(), (uint32_t)tail.size(), true, &records)) {
    case EndRecordFound: return records;
    case EndRecordUnusable: RefuseZip64(zip, tailStart + records.endRecordAt);
    default:
        RefuseDamaged(zip, "it has no end-of-central-directory record (the last signature, the one ZIP tools "
                           "read, is none or its comment runs past the file)");
    }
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

/* The Info-ZIP Unicode path field, when it belongs to this very name, as
 * the installer finds it. */
bool UnicodePathFromExtra(const uint8_t *extra, size_t length, const std::string &rawName, std::string &utf8)
{
    int n = 0;
    const char *name = UnicodePathName(extra, (int)length, rawName.data(), (int)rawName.size(), &n);
    if (name == nullptr)
        return false;
    utf8.assign(name, (size_t)n);
    return IsValidUtf8(utf8);
}

std::string DecodedName(const ZipReader &zip, const std::string &raw, uint16_t flags, const uint8_t *extra,
                        size_t extraLength)
{
    std::string utf8;
    if (flags & Utf8NameFlag) {
        if (!IsValidUtf8(raw))
            Refuse("an entry of " + zip.origin + " is marked UTF-8 but its name " + Quoted(Cp437ToUtf8(raw)) +
                   " is not valid UTF-8");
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
    if (!EntryMethodSupported(method))
        Refuse(entry + " uses compression method " + std::to_string(method) + MethodName(method) +
               "; the installer decodes only stored (0) and deflated (8) entries");
}

/* The bytes one entry occupies: its local header, name, extra field, data
 * and data descriptor. */
struct EntrySpan {
    uint64_t start = 0, end = 0;
    std::string name;
};

/* Reads the entry's local header, checks that it agrees with the central
 * record r (a local header that tells another story is how one archive
 * shows different files to different tools), and returns where its data
 * starts and where the entry's bytes end. */
uint64_t CheckLocalHeader(const ZipReader &zip, const uint8_t *r, const std::string &name, uint64_t localOffset,
                          uint64_t centralStart, uint64_t size, uint64_t packedSize, EntrySpan &span)
{
    std::vector<uint8_t> h = ReadAt(zip, localOffset, LocalHeaderSize);
    if (localOffset + LocalHeaderSize > centralStart || h.size() != LocalHeaderSize ||
        Little32(h.data()) != LocalHeaderSignature)
        RefuseDamaged(zip, "the local header of " + Quoted(name) + " is missing");
    uint16_t nameLength = Little16(h.data() + 26);
    uint16_t extraLength = Little16(h.data() + 28);
    uint16_t centralNameLength = Little16(r + 28);
    std::vector<uint8_t> localName = ReadAt(zip, localOffset + LocalHeaderSize, nameLength);
    std::vector<uint8_t> localExtra = ReadAt(zip, localOffset + LocalHeaderSize + nameLength, extraLength);
    uint16_t flags = Little16(h.data() + 6);
    bool descriptor = (flags & 8) != 0;
    uint64_t localSize = Little32(h.data() + 22), localPacked = Little32(h.data() + 18);
    uint64_t *const localFigures[] = {&localSize, &localPacked};
    bool widened = WidenFromZip64Field(localExtra.data(), localExtra.size(), localFigures, 2);
    auto agrees = [&](uint64_t local, uint64_t central) { return local == central || (descriptor && local == 0); };
    bool same = widened && nameLength == centralNameLength &&
                std::equal(localName.begin(), localName.end(), r + CentralRecordSize) &&
                localName.size() == nameLength && Little16(h.data() + 8) == Little16(r + 10) &&
                (flags & 9) == (Little16(r + 8) & 9) && agrees(Little32(h.data() + 14), Little32(r + 16)) &&
                agrees(localPacked, packedSize) && agrees(localSize, size);
    if (!same)
        RefuseOverlap(zip, "the local header of " + Quoted(name) + " disagrees with its central directory record");
    uint64_t dataStart = localOffset + LocalHeaderSize + nameLength + extraLength;
    uint64_t end = dataStart + packedSize;
    if (end > centralStart)
        RefuseDamaged(zip, "the data of " + Quoted(name) + " runs past the central directory");
    if (descriptor) {
        /* A Zip64 entry's descriptor holds its sizes in 64 bits. */
        bool zip64 = HasZip64Field(localExtra.data(), localExtra.size());
        std::vector<uint8_t> d = ReadAt(zip, end, 4);
        end += (d.size() == 4 && Little32(d.data()) == DataDescriptorSignature ? 16 : 12) + (zip64 ? 8 : 0);
        if (end > centralStart)
            RefuseDamaged(zip, "the data descriptor of " + Quoted(name) + " runs past the central directory");
    }
    span.start = localOffset;
    span.end = end;
    span.name = name;
    return dataStart;
}

/* Every entry's bytes apart: several records sharing one compressed body
 * is how an archive of a few MiB unrolls into terabytes. */
void CheckSpansApart(const ZipReader &zip, std::vector<EntrySpan> &spans)
{
    std::sort(spans.begin(), spans.end(), [](const EntrySpan &a, const EntrySpan &b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); i++)
        if (spans[i].start < spans[i - 1].end)
            RefuseOverlap(zip, Quoted(spans[i - 1].name) + " and " + Quoted(spans[i].name) + " share bytes");
}

PackEntry EntryFromCentralRecord(const ZipReader &zip, const uint8_t *r, int64_t shift, uint64_t centralStart,
                                 std::vector<EntrySpan> &spans)
{
    uint16_t flags = Little16(r + 8);
    uint16_t method = Little16(r + 10);
    uint64_t packedSize = Little32(r + 20);
    uint64_t size = Little32(r + 24);
    uint16_t nameLength = Little16(r + 28);
    uint16_t extraLength = Little16(r + 30);
    uint64_t localOffset = Little32(r + 42);
    std::string raw((const char *)r + CentralRecordSize, nameLength);
    const uint8_t *extra = r + CentralRecordSize + nameLength;
    std::string name = DecodedName(zip, raw, flags, extra, extraLength);
    if (raw.find('\0') != std::string::npos)
        Refuse("entry " + Quoted(name) + " of " + zip.origin + " holds a NUL byte in its name");
    uint64_t *const figures[] = {&size, &packedSize, &localOffset};
    if (!WidenFromZip64Field(extra, extraLength, figures, 3))
        RefuseDamaged(zip, "the central record of " + Quoted(name) + " lacks the Zip64 figures it points to");
    RefuseEntryPast4GiB(name, zip.origin, size, packedSize);
    RefuseUnsupportedEntry(zip, name, flags, method);
    EntrySpan span;
    uint64_t start =
        CheckLocalHeader(zip, r, name, (uint64_t)((int64_t)localOffset + shift), centralStart, size, packedSize, span);
    spans.push_back(span);
    if ((flags & 1) && packedSize < 12)
        RefuseDamaged(zip, "the encrypted entry " + Quoted(name) + " is shorter than its encryption header");

    PackEntry entry;
    entry.origin = zip.origin;
    SetEntryName(entry, name);
    entry.folder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
    entry.source = EntrySource::ZipEntry;
    entry.zip.zipPath = zip.path;
    entry.zip.dataOffset = start;
    entry.zip.packedSize = (uint32_t)packedSize;
    entry.zip.size = (uint32_t)size;
    entry.zip.crc = Little32(r + 16);
    entry.zip.method = method;
    entry.zip.flags = flags;
    entry.zip.dosTime = Little16(r + 12);
    entry.zip.dosDate = Little16(r + 14);
    return entry;
}

/* A Zip64 archive whose ZIP64 end record is not where it should be is
 * refused by the first entry of 4 GiB or more, when the locator leads to
 * one, so the publisher knows which file is too large; else by the
 * archive's name. */
[[noreturn]] void RefuseZip64(const ZipReader &zip, uint64_t end)
{
    std::vector<uint8_t> locator =
        end >= Zip64LocatorSize ? ReadAt(zip, end - Zip64LocatorSize, Zip64LocatorSize) : std::vector<uint8_t>();
    if (locator.size() == Zip64LocatorSize && Little32(locator.data()) == Zip64LocatorSignature) {
        uint64_t recordAt = Little64(locator.data() + 8);
        std::vector<uint8_t> record = ReadAt(zip, recordAt, Zip64RecordFixedSize);
        if (record.size() == Zip64RecordFixedSize && Little32(record.data()) == Zip64RecordSignature) {
            uint64_t count = Little64(record.data() + 32);
            uint64_t pos = Little64(record.data() + 48);
            for (uint64_t i = 0; i < count && i < 0x10000; i++) {
                std::vector<uint8_t> r = ReadAt(zip, pos, CentralRecordSize);
                if (r.size() != CentralRecordSize || Little32(r.data()) != CentralDirectorySignature)
                    break;
                size_t nameLength = Little16(r.data() + 28), extraLength = Little16(r.data() + 30);
                std::vector<uint8_t> rest = ReadAt(zip, pos + CentralRecordSize, nameLength + extraLength);
                if (rest.size() != nameLength + extraLength)
                    break;
                std::string raw((const char *)rest.data(), nameLength);
                uint64_t size = Little32(r.data() + 24), packedSize = Little32(r.data() + 20);
                uint64_t *const figures[] = {&size, &packedSize};
                if (WidenFromZip64Field(rest.data() + nameLength, extraLength, figures, 2))
                    RefuseEntryPast4GiB(IsValidUtf8(raw) ? raw : Cp437ToUtf8(raw), zip.origin, size, packedSize);
                pos += CentralRecordSize + nameLength + extraLength + Little16(r.data() + 32);
            }
        }
    }
    Refuse(zip.origin + " is a Zip64 archive whose ZIP64 end record is not right before its locator, "
                        "where the installer looks for it");
}

void CollectOpenZip(ZipReader &zip, std::vector<PackEntry> &entries)
{
    std::vector<uint8_t> tail;
    uint64_t tailStart;
    EndRecords records = FindEndRecord(zip, tail, tailStart);
    const uint8_t *e = tail.data() + records.endRecordAt;
    uint64_t count = records.entries;
    uint64_t centralSize = records.size;
    uint64_t centralOffset = records.offset;
    uint64_t directoryEnd = tailStart + records.directoryEnd;
    bool oneDisk = Little16(e + 4) == 0 && Little16(e + 6) == 0 && Little16(e + 8) == Little16(e + 10);
    bool locator = records.endRecordAt >= Zip64LocatorSize &&
                   Little32(e - Zip64LocatorSize) == Zip64LocatorSignature;
    if (locator && !records.zip64)
        RefuseZip64(zip, tailStart + records.endRecordAt);
    if (records.zip64) {
        /* A ZIP64 end record that only carries a count past 16 bits (our
         * own installers of 65,535 entries or more) is read; an entry that
         * needs Zip64 is refused by its own fields below. */
        const uint8_t *z = tail.data() + records.directoryEnd;
        oneDisk = Little32(z + 16) == 0 && Little32(z + 20) == 0 && Little64(z + 24) == count;
    }
    if (!oneDisk)
        Refuse(zip.origin + " spans several disks; join it into one archive first");
    if (centralSize > directoryEnd)
        RefuseDamaged(zip, "its central directory would start before the file");
    if (centralSize > LargestCentralDirectory)
        Refuse(zip.origin + " has a central directory of " + std::to_string(centralSize) +
               " bytes, more than the packer holds in memory (" + std::to_string(LargestCentralDirectory >> 20) +
               " MiB)");
    uint64_t centralStart = directoryEnd - centralSize;
    int64_t shift = (int64_t)centralStart - (int64_t)centralOffset;
    if (shift < 0)
        RefuseDamaged(zip, "its central directory is not where its end record says");
    std::vector<uint8_t> central = ReadAt(zip, centralStart, (size_t)centralSize);
    if (central.size() != centralSize)
        RefuseDamaged(zip, "its central directory is cut short");
    size_t before = entries.size();
    std::vector<EntrySpan> spans;
    size_t pos = 0;
    for (uint64_t i = 0; i < count; i++) {
        if (pos + CentralRecordSize > central.size() || Little32(central.data() + pos) != CentralDirectorySignature)
            RefuseDamaged(zip, "its central directory is cut short");
        const uint8_t *r = central.data() + pos;
        size_t recordSize = CentralRecordSize + Little16(r + 28) + Little16(r + 30) + Little16(r + 32);
        if (pos + recordSize > central.size())
            RefuseDamaged(zip, "its central directory is cut short");
        PackEntry entry = EntryFromCentralRecord(zip, r, shift, centralStart, spans);
        if (!(entry.name.empty() && entry.folder)) /* the folder "./" itself */
            entries.push_back(entry);
        pos += recordSize;
    }
    /* zipfile lists what the directory holds, unzip what the end record
     * counts: a record past the count is an entry one of them would miss. */
    if (pos != central.size())
        RefuseDamaged(zip, "its central directory holds more records than its end record counts");
    CheckSpansApart(zip, spans);
    if (entries.size() == before)
        Warn(zip.origin + " holds no entries");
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
    HostInfo info = InspectPath(path);
    std::string error = info.error;
    if (info.kind == HostKind::File)
        zip.file = OpenHostFile(path, "rb", error);
    if (zip.file == nullptr)
        Refuse("cannot read " + zip.origin + ": " + error);
    zip.size = info.size;
    try {
        CollectOpenZip(zip, entries);
    } catch (...) {
        fclose(zip.file);
        throw;
    }
    fclose(zip.file);
}

/* The installer's extractor decodes the entry, streaming, from a read
 * handle whose position 0 is the entry's data, into a sink that counts. */
bool ZipEntryDecodes(const PackEntry &entry, const std::string *password)
{
    const ZipEntryData &z = entry.zip;
    std::string error;
    FileHandle input = ToolOpenRead(z.zipPath, error, z.dataOffset);
    if (input == NoFile)
        Refuse("cannot read " + entry.origin + ": " + error);
    MemoryState memory = MemoryState();
    memory.ui = ToolQuietUi();
    ArchiveReader reader;
    CipherKeys keys;
    OpenArchive(&reader, input, &memory);
    LocalHeaderRecord header = LocalHeaderRecord();
    header.flags = z.flags;
    header.method = z.method;
    header.crc32 = z.crc;
    header.modTime = z.dosTime;
    header.compressedSize = z.packedSize;
    header.uncompressedSize = z.size;
    bool opens = true;
    if (z.flags & 1) {
        uint8_t block[2 * EncryptionHeaderSize] = {0};
        ReadArchive(&reader, block + EncryptionHeaderSize, EncryptionHeaderSize);
        opens = password != nullptr && CheckEncryptionHeader(&keys, block, z.flags, z.crc, z.dosTime,
                                                             TextFromBytes(password->data(), (int)password->size()));
    }
    bool matches = false;
    if (opens) {
        FileHandle sink = ToolCountingSink();
        matches = WriteDataOf(header, &reader, &keys, sink) && ToolSinkCount(sink) == z.size;
        PlatformClose(sink);
    }
    CloseArchive(&reader);
    return matches;
}

void VerifyZipEntryData(const PackEntry &entry)
{
    if (entry.source != EntrySource::ZipEntry || (entry.zip.flags & 1))
        return;
    if (!ZipEntryDecodes(entry, nullptr))
        Refuse("entry " + Quoted(entry.name) + " of " + entry.origin +
               " is damaged: its data does not give its size and CRC-32");
}
