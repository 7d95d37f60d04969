/* ZipRecords: the byte layout of the records the packer writes: local
 * headers, central directory records and the end record, and the installer's
 * layout around them.
 *
 * The installer walks local headers only and takes sizes and CRC from them,
 * so every local header is complete and no data descriptor follows any
 * entry.  The central directory is there for standard ZIP tools. */
#ifndef PACK_ZIP_RECORDS_H
#define PACK_ZIP_RECORDS_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

enum : uint32_t {
    StubImageBytes = 34816,
    ArchiveStart = StubImageBytes + 8, /* after the SizeStamp and the unread word */
    LargestInstaller = 0x7FFFFFFF,     /* the installer's file positions are 32-bit */
    LocalHeaderBytes = 30,
    CentralRecordBytes = 46,
    EndRecordBytes = 22,
    LocalSignature = 0x04034B50,
    CentralSignature = 0x02014B50,
    EndSignature = 0x06054B50
};

/* The Info-ZIP Unicode path extra field. */
const uint16_t UnicodePathField = 0x7075;

/* What the local header and the central record of an entry share. */
struct EntryHeader {
    uint16_t versionNeeded = 10;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    std::string name; /* Windows-1252 */
    bool folder = false;
};

void PutLittle16(std::vector<uint8_t> &out, uint32_t value);
void PutLittle32(std::vector<uint8_t> &out, uint32_t value);
/* utf8Name: added as an Info-ZIP Unicode path field when the name is not
 * ASCII, so that ZIP tools show the name the publisher gave (the installer
 * skips extra fields and reads the Windows-1252 name). */
void AppendLocalHeader(std::vector<uint8_t> &out, const EntryHeader &h, const std::string &utf8Name);
/* offset: where the local header is, as the central directory states it. */
void AppendCentralRecord(std::vector<uint8_t> &out, const EntryHeader &h, uint32_t offset, const std::string &utf8Name);
void AppendEndRecord(std::vector<uint8_t> &out, uint32_t entries, uint32_t centralSize, uint32_t centralOffset);
/* MS-DOS time and date in UTC, clamped to the years the format can hold. */
void DosTimeOf(time_t t, uint16_t &dosTime, uint16_t &dosDate);

#endif
