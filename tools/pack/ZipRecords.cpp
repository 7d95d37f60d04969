/* ZipRecords: little-endian record writers.
 *
 * Times are UTC, not local time: the installer sets no file times, and UTC
 * keeps the output independent of the packing machine's time zone. */
#include "ZipRecords.h"

#include "../../stub/archive/SFXcrc.h"

#include "Cp1252.h"

namespace {

const uint16_t MadeByDos20 = 20;
const uint32_t DosFolderAttribute = 0x10;

void AppendUnicodePathField(std::vector<uint8_t> &out, const std::string &rawName, const std::string &utf8Name)
{
    PutLittle16(out, UnicodePathField);
    PutLittle16(out, (uint32_t)(5 + utf8Name.size()));
    out.push_back(1);
    PutLittle32(out, Crc32Of(rawName.data(), rawName.size()));
    out.insert(out.end(), utf8Name.begin(), utf8Name.end());
}

} // namespace

uint16_t Little16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t Little32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t Crc32Of(const void *bytes, size_t count, uint32_t crc)
{
    static bool built = false;
    if (!built) {
        BuildCrcTable();
        built = true;
    }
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
    if (!IsAscii(h.name))
        AppendUnicodePathField(extra, h.name, utf8Name);
    PutLittle32(out, LocalHeaderSignature);
    AppendSharedFields(out, h, extra.size());
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
}

void AppendCentralRecord(std::vector<uint8_t> &out, const EntryHeader &h, uint32_t offset, const std::string &utf8Name)
{
    std::vector<uint8_t> extra;
    if (!IsAscii(h.name))
        AppendUnicodePathField(extra, h.name, utf8Name);
    PutLittle32(out, CentralDirectorySignature);
    PutLittle16(out, MadeByDos20);
    AppendSharedFields(out, h, extra.size());
    PutLittle16(out, 0); /* comment */
    PutLittle16(out, 0); /* disk */
    PutLittle16(out, 0); /* internal attributes */
    PutLittle32(out, h.folder ? DosFolderAttribute : 0);
    PutLittle32(out, offset);
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
}

void AppendEndRecord(std::vector<uint8_t> &out, uint32_t entries, uint32_t centralSize, uint32_t centralOffset)
{
    PutLittle32(out, EndRecordSignature);
    PutLittle16(out, 0);
    PutLittle16(out, 0);
    PutLittle16(out, entries);
    PutLittle16(out, entries);
    PutLittle32(out, centralSize);
    PutLittle32(out, centralOffset);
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
