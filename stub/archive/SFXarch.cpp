/* SFXarch: size stamp, header reads and the arithmetic of the walk. */
#include "SFXarch.h"

#include <string.h>

FileHandle ArchiveHandle = NoFile;
int32_t ArchiveStartOffset = StubImageSize + 8;
uint32_t ExpectedSignature;
int32_t LastSeekPosition;
LocalHeaderRecord LocalHeader;
int32_t RemainingBytes;
/* Read once per pass by the stamp check; the walk bounds every header by it. */
static uint32_t ArchiveFileSize;

static uint16_t Little16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static uint32_t Little32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void SeekArchive(int32_t offset)
{
    LastSeekPosition = PlatformSeek(ArchiveHandle, offset);
}

bool SizeStampMatches()
{
    uint8_t stamp[4];
    SeekArchive(ArchiveStartOffset - 8);
    if (LastSeekPosition < 0)
        return false;
    if (PlatformRead(ArchiveHandle, stamp, 4) < 4)
        return false;
    ArchiveFileSize = PlatformFileSize(ArchiveHandle);
    return Little32(stamp) == ArchiveFileSize;
}

bool ReadLocalHeader()
{
    uint8_t raw[LocalHeaderSize];
    memset(raw, 0, sizeof raw); /* a short read leaves the signature 0 */
    PlatformRead(ArchiveHandle, raw, LocalHeaderSize);
    LocalHeader.signature = Little32(raw);
    LocalHeader.versionNeeded = Little16(raw + 4);
    LocalHeader.flags = Little16(raw + 6);
    LocalHeader.method = Little16(raw + 8);
    LocalHeader.modTime = Little16(raw + 10);
    LocalHeader.modDate = Little16(raw + 12);
    LocalHeader.crc32 = Little32(raw + 14);
    LocalHeader.compressedSize = Little32(raw + 18);
    LocalHeader.uncompressedSize = Little32(raw + 22);
    LocalHeader.nameLength = Little16(raw + 26);
    LocalHeader.extraLength = Little16(raw + 28);
    /* 00 00 00 50 is accepted alike: archives made for this stub carry it. */
    bool accepted = LocalHeader.signature == ExpectedSignature || LocalHeader.signature == 0x50000000u;
    RemainingBytes = accepted ? (int32_t)LocalHeader.compressedSize : 0;
    return accepted;
}

Text NameFromBuffer(const char *bytes, uint16_t length)
{
    int n = 0;
    while (n < length && bytes[n] != 0)
        n++;
    return TextFromBytes(bytes, n);
}

int32_t NextHeaderPosition(int32_t headerStart)
{
    int64_t next = (int64_t)headerStart + LocalHeaderSize + LocalHeader.nameLength +
                   LocalHeader.extraLength + LocalHeader.compressedSize;
    if (next > (int64_t)ArchiveFileSize || next > INT32_MAX)
        return -1;
    return (int32_t)next;
}
