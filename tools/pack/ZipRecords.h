/* ZipRecords: the byte layout of the records the packer writes: local
 * headers, central directory records and the end records (with the ZIP64
 * pair when the count needs it), and the installer's layout around them.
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

#include "../../stub/archive/SFXarch.h"
#include "../../stub/platform/LittleEndian.h"

/* The installer's layout, the records' sizes and signatures, the UTF-8
 * name flag, the Unicode path field's id and the largest installer are the
 * installer's own (SFXlayout.h, through SFXarch.h). */

/* The ZIP64 end record (without extensible data) and its locator stand
 * between the central directory and the end record when the end record's
 * fields are too narrow: their signatures and sizes are the installer's
 * (Zip64RecordSignature, Zip64RecordFixedSize, Zip64Locator...); the
 * version it needs is the packer's. */
enum : uint32_t {
    Zip64Version = 45 /* 4.5, the format's version that brought ZIP64 */
};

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
    std::string name; /* as stored: UTF-8 with Utf8NameFlag, else Windows-1252 */
    bool folder = false;
};

/* The CRC-32 of bytes, continuing from crc (0 to start), with the
 * installer's own table. */
uint32_t Crc32Of(const void *bytes, size_t count, uint32_t crc = 0);
void PutLittle16(std::vector<uint8_t> &out, uint32_t value);
void PutLittle32(std::vector<uint8_t> &out, uint32_t value);
/* utf8Name: added as an Info-ZIP Unicode path field when the name is
 * stored in Windows-1252 and is not ASCII, so that ZIP tools, and the
 * installer on a machine with another code page, read the name the
 * publisher gave.  A name stored as UTF-8 needs none: its flag says it. */
void AppendLocalHeader(std::vector<uint8_t> &out, const EntryHeader &h, const std::string &utf8Name);
/* offset: where the local header is, as the central directory states it. */
void AppendCentralRecord(std::vector<uint8_t> &out, const EntryHeader &h, uint32_t offset, const std::string &utf8Name);
/* The records that close the archive: the end record, preceded by the
 * ZIP64 end record and its locator when a count or a position does not fit
 * the end record's own fields (recordOffset: where they go, counted like
 * centralOffset).  The end record then holds 0xFFFF or 0xFFFFFFFF in
 * exactly the fields that do not fit, which tells ZIP tools, and the
 * installer, to take the ZIP64 record's figures. */
void AppendEndRecords(std::vector<uint8_t> &out, uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                      uint64_t recordOffset);
/* Whether AppendEndRecords writes the ZIP64 pair for these figures. */
bool NeedsZip64End(uint64_t entries, uint64_t centralSize, uint64_t centralOffset);
/* The bytes AppendEndRecords writes for these figures. */
uint64_t EndRecordsSize(uint64_t entries, uint64_t centralSize, uint64_t centralOffset);
/* MS-DOS time and date in UTC, clamped to the years the format can hold. */
void DosTimeOf(time_t t, uint16_t &dosTime, uint16_t &dosDate);

#endif
