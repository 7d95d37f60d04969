/* ZipRecords: little-endian record writers.
 *
 * Times are UTC, not local time: the installer sets no file times, and UTC
 * keeps the output independent of the packing machine's time zone. */
#include "ZipRecords.h"

#include <algorithm>

#include "../../stub/archive/SFXcrc.h"

#include "Cp1252.h"

namespace {

/* "Made by": the host (high byte) and version 2.0.  Info-ZIP's unzip reads
 * the name of an entry made on MS-DOS in the OEM code page even when flag
 * bit 11 says UTF-8, which garbles it; the name of an entry made on Windows
 * NTFS it takes as it is, and both hosts' attributes are MS-DOS's.  So a
 * name stored as UTF-8 says NTFS, and every other keeps the MS-DOS of the
 * installers made before. */
const uint16_t MadeByDos20 = 20;
const uint16_t MadeByNtfs20 = (10 << 8) | 20;
const uint32_t DosFolderAttribute = 0x10;

void AppendUnicodePathField(std::vector<uint8_t> &out, const std::string &rawName, const std::string &utf8Name)
{
    PutLittle16(out, UnicodePathFieldId);
    PutLittle16(out, (uint32_t)(5 + utf8Name.size()));
    out.push_back(1);
    PutLittle32(out, Crc32Of(rawName.data(), rawName.size()));
    out.insert(out.end(), utf8Name.begin(), utf8Name.end());
}

bool NeedsUnicodePathField(const EntryHeader &h)
{
    return !(h.flags & Utf8NameFlag) && !IsAscii(h.name);
}

} // namespace

uint32_t Crc32Of(const void *bytes, size_t count, uint32_t crc)
{
    uint32_t running = crc ^ 0xFFFFFFFFu;
    const uint8_t *p = (const uint8_t *)bytes;
    while (count > 0) {
        int32_t piece = count > 0x40000000u ? 0x40000000 : (int32_t)count;
        CrcUpdateBuffer(p, piece, running);
        p += piece;
        count -= (size_t)piece;
    }
    return running ^ 0xFFFFFFFFu;
}

void PutLittle16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

void PutLittle32(std::vector<uint8_t> &out, uint32_t value)
{
    PutLittle16(out, value & 0xFFFF);
    PutLittle16(out, value >> 16);
}

/* The local header and the central record agree field for field from
 * "version needed" to the extra field's length. */
static void AppendSharedFields(std::vector<uint8_t> &out, const EntryHeader &h, size_t extraSize)
{
    PutLittle16(out, h.versionNeeded);
    PutLittle16(out, h.flags);
    PutLittle16(out, h.method);
    PutLittle16(out, h.dosTime);
    PutLittle16(out, h.dosDate);
    PutLittle32(out, h.crc);
    PutLittle32(out, h.packedSize);
    PutLittle32(out, h.size);
    PutLittle16(out, (uint32_t)h.name.size());
    PutLittle16(out, (uint32_t)extraSize);
}

void AppendLocalHeader(std::vector<uint8_t> &out, const EntryHeader &h, const std::string &utf8Name)
{
    std::vector<uint8_t> extra;
    if (NeedsUnicodePathField(h))
        AppendUnicodePathField(extra, h.name, utf8Name);
    PutLittle32(out, LocalHeaderSignature);
    AppendSharedFields(out, h, extra.size());
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
}

void AppendCentralRecord(std::vector<uint8_t> &out, const EntryHeader &h, uint32_t offset, const std::string &utf8Name)
{
    std::vector<uint8_t> extra;
    if (NeedsUnicodePathField(h))
        AppendUnicodePathField(extra, h.name, utf8Name);
    PutLittle32(out, CentralDirectorySignature);
    PutLittle16(out, (h.flags & Utf8NameFlag) ? MadeByNtfs20 : MadeByDos20);
    AppendSharedFields(out, h, extra.size());
    PutLittle16(out, 0); /* comment */
    PutLittle16(out, 0); /* disk */
    PutLittle16(out, 0); /* internal attributes */
    PutLittle32(out, h.folder ? DosFolderAttribute : 0);
    PutLittle32(out, offset);
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
}

/* The classic end record's fields: 16 bits for the counts, 32 for the
 * directory's size and offset; a value that fills a field means "see the
 * ZIP64 record", so a field is full exactly when its value does not fit. */
const uint64_t FullCount = 0xFFFF;
const uint64_t FullPosition = 0xFFFFFFFF;

bool NeedsZip64End(uint64_t entries, uint64_t centralSize, uint64_t centralOffset)
{
    return entries >= FullCount || centralSize >= FullPosition || centralOffset >= FullPosition;
}

uint64_t EndRecordsSize(uint64_t entries, uint64_t centralSize, uint64_t centralOffset)
{
    return EndRecordSize + (NeedsZip64End(entries, centralSize, centralOffset) ? Zip64RecordFixedSize + Zip64LocatorSize : 0);
}

static void PutLittle64(std::vector<uint8_t> &out, uint64_t value)
{
    PutLittle32(out, (uint32_t)value);
    PutLittle32(out, (uint32_t)(value >> 32));
}

static void AppendZip64End(std::vector<uint8_t> &out, uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                           uint64_t recordOffset)
{
    PutLittle32(out, Zip64RecordSignature);
    PutLittle64(out, Zip64RecordFixedSize - 12); /* the record's size after this field */
    PutLittle16(out, Zip64Version);      /* made by, MS-DOS */
    PutLittle16(out, Zip64Version);      /* needed to read it */
    PutLittle32(out, 0);                 /* this disk */
    PutLittle32(out, 0);                 /* the directory's disk */
    PutLittle64(out, entries);           /* on this disk */
    PutLittle64(out, entries);
    PutLittle64(out, centralSize);
    PutLittle64(out, centralOffset);
    PutLittle32(out, Zip64LocatorSignature);
    PutLittle32(out, 0); /* the ZIP64 record's disk */
    PutLittle64(out, recordOffset);
    PutLittle32(out, 1); /* disks in all */
}

void AppendEndRecords(std::vector<uint8_t> &out, uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                      uint64_t recordOffset)
{
    if (NeedsZip64End(entries, centralSize, centralOffset))
        AppendZip64End(out, entries, centralSize, centralOffset, recordOffset);
    uint32_t count = (uint32_t)std::min(entries, FullCount);
    PutLittle32(out, EndRecordSignature);
    PutLittle16(out, 0);
    PutLittle16(out, 0);
    PutLittle16(out, count);
    PutLittle16(out, count);
    PutLittle32(out, (uint32_t)std::min(centralSize, FullPosition));
    PutLittle32(out, (uint32_t)std::min(centralOffset, FullPosition));
    PutLittle16(out, 0);
}

void DosTimeOf(time_t t, uint16_t &dosTime, uint16_t &dosDate)
{
    struct tm tm;
#ifdef _WIN32
    bool known = gmtime_s(&tm, &t) == 0;
#else
    bool known = gmtime_r(&t, &tm) != nullptr;
#endif
    if (!known || tm.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1; /* 1980-01-01 */
        return;
    }
    if (tm.tm_year > 207) {
        dosTime = (23 << 11) | (59 << 5) | 29;
        dosDate = (127 << 9) | (12 << 5) | 31; /* 2107-12-31 */
        return;
    }
    dosTime = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dosDate = (uint16_t)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}
