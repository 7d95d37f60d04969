/* SFXarch: size stamp, header reads, the arithmetic of the walk and the
 * walk itself. */
#include "SFXarch.h"

#include <stdlib.h>
#include <string.h>

#include "../platform/LittleEndian.h"
#include "../platform/TextCodes.h"
#include "../support/SFXmem.h"
#include "SFXcrc.h"

/* The image must never hold the signature's bytes; an optimising compiler
 * folds a constant decrement into a store of the signature, so the start
 * value (one more than the signature, which is what the image holds) passes
 * through an empty asm statement that it cannot see through.  (A variable
 * would do the same but cost the image a data section of its own.) */
static uint32_t ExpectedSignature()
{
    uint32_t seed = LocalHeaderSignature + 1u;
    __asm__("" : "+r"(seed));
    return seed - 1u;
}

void OpenArchive(ArchiveReader *r, FileHandle handle, MemoryState *memory)
{
    *r = ArchiveReader();
    r->handle = handle;
    r->memory = memory;
    r->archiveStart = ArchiveStartOffset;
    r->headerStart = -1;
    r->expectedSignature = ExpectedSignature();
}

bool CloseArchive(ArchiveReader *r)
{
    bool closed = PlatformClose(r->handle);
    r->handle = NoFile;
    return closed;
}

bool SeekArchive(ArchiveReader *r, int64_t offset)
{
    bool moved = offset >= 0 && offset <= (int64_t)UINT32_MAX && PlatformSeek(r->handle, (uint32_t)offset);
    r->position = moved ? offset : -1;
    return moved;
}

uint32_t ReadArchive(ArchiveReader *r, void *buffer, uint32_t count)
{
    uint32_t got = PlatformRead(r->handle, buffer, count);
    if (r->position >= 0)
        r->position += got;
    return got;
}

static bool ReadAt(ArchiveReader *r, uint32_t position, uint8_t *buffer, uint32_t count)
{
    return SeekArchive(r, position) && ReadArchive(r, buffer, count) == count;
}

/* Where the image's certificate table (the security entry of its data
 * directory) starts and how long it is; false when the image has none or
 * its headers cannot be read. */
static bool CertificateTable(ArchiveReader *r, uint32_t &start, uint32_t &size)
{
    uint8_t b[8];
    if (!ReadAt(r, 0x3C, b, 4))
        return false;
    uint32_t pe = Little32(b);
    if (pe > r->archiveStart || !ReadAt(r, pe, b, 4) || Little32(b) != 0x00004550u) /* "PE" 0 0 */
        return false;
    uint32_t optional = pe + 24;
    if (!ReadAt(r, optional, b, 2))
        return false;
    uint32_t directories; /* the entries, preceded by their count */
    if (Little16(b) == 0x10B)
        directories = optional + 96;
    else if (Little16(b) == 0x20B)
        directories = optional + 112;
    else
        return false;
    if (!ReadAt(r, directories - 4, b, 4) || Little32(b) <= SecurityDirectoryIndex)
        return false;
    if (!ReadAt(r, directories + 8 * SecurityDirectoryIndex, b, 8))
        return false;
    start = Little32(b);
    size = Little32(b + 4);
    return start != 0 && size != 0;
}

/* Whether the bytes from the stamp to at are signing's alignment: none, or
 * zero bytes up to the next multiple of 8. */
static bool AlignedAfterStamp(ArchiveReader *r, uint32_t stamp, uint32_t at)
{
    if (at != stamp && at != ((stamp + 7) & ~7u))
        return false;
    uint8_t padding[8];
    if (at > stamp && !ReadAt(r, stamp, padding, at - stamp))
        return false;
    for (uint32_t i = 0; i < at - stamp; i++)
        if (padding[i] != 0)
            return false;
    return true;
}

/* Signing appends the certificate table to the installer, so the file no
 * longer ends where the stamp says.  The table is accepted when it begins
 * at the stamp, or at the next multiple of 8 after it with zero bytes
 * between (signing tools align it so), and runs exactly to the end of the
 * file: then nothing but the signature follows the archive, and the
 * signature's own digest covers the archive and those padding bytes. */
static bool SignatureFollowsStamp(ArchiveReader *r, uint32_t stamp, uint32_t fileSize)
{
    uint32_t start, size;
    if (stamp >= fileSize || !CertificateTable(r, start, size))
        return false;
    return (uint64_t)start + size == fileSize && AlignedAfterStamp(r, stamp, start);
}

bool SizeStampMatches(ArchiveReader *r)
{
    uint8_t stamp[4];
    SeekArchive(r, (int64_t)r->archiveStart - 8);
    if (r->position < 0)
        return false;
    if (ReadArchive(r, stamp, 4) < 4)
        return false;
    uint64_t size = PlatformFileSize(r->handle);
    /* The stamp holds 32 bits: a file of 4 GiB or more cannot be described
     * by it, and its low bits matching the stamp would be chance. */
    if (size > 0xFFFFFFFFu)
        return false;
    r->fileSize = (uint32_t)size;
    r->end = Little32(stamp);
    /* A signature removed again (osslsigncode remove-signature) leaves its
     * alignment behind: the file then ends on that padding. */
    return r->end == r->fileSize || SignatureFollowsStamp(r, r->end, r->fileSize) ||
           (r->end < r->fileSize && AlignedAfterStamp(r, r->end, r->fileSize));
}

bool ReadLocalHeader(ArchiveReader *r)
{
    uint8_t raw[LocalHeaderSize];
    memset(raw, 0, sizeof raw); /* a short read leaves the signature 0 */
    r->headerStart = r->position;
    r->dataLeft = 0;
    ReadArchive(r, raw, LocalHeaderSize);
    LocalHeaderRecord &h = r->header;
    h.signature = Little32(raw);
    h.versionNeeded = Little16(raw + 4);
    h.flags = Little16(raw + 6);
    h.method = Little16(raw + 8);
    h.modTime = Little16(raw + 10);
    h.modDate = Little16(raw + 12);
    h.crc32 = Little32(raw + 14);
    h.compressedSize = Little32(raw + 18);
    h.uncompressedSize = Little32(raw + 22);
    h.nameLength = Little16(raw + 26);
    h.extraLength = Little16(raw + 28);
    /* 00 00 00 50 is accepted alike: archives made for this stub carry it. */
    return h.signature == r->expectedSignature || h.signature == AlternateLocalHeaderSignature;
}

bool SeekEntryData(ArchiveReader *r)
{
    return SeekArchive(r, r->headerStart + LocalHeaderSize + r->header.nameLength + r->header.extraLength);
}

void StartEntryData(ArchiveReader *r, uint32_t size)
{
    r->dataLeft = size;
}

uint32_t ReadEntryData(ArchiveReader *r, uint8_t *buffer, uint32_t count)
{
    if (r->dataLeft == 0)
        return 0;
    if (count > r->dataLeft)
        count = r->dataLeft;
    uint32_t got = ReadArchive(r, buffer, count);
    r->dataLeft = got == 0 ? 0 : r->dataLeft - got;
    return got;
}

Text NameFromBuffer(const char *bytes, uint16_t length)
{
    int n = 0;
    while (n < length && bytes[n] != 0)
        n++;
    return TextFromBytes(bytes, n);
}

/* A field whose CRC-32 is not the raw name's was left by a tool that
 * renamed the entry without knowing the field: the raw name is then the
 * one to believe.  A field that runs past the extra field ends the search:
 * what follows it cannot be told apart from its data. */
const char *UnicodePathName(const uint8_t *extra, int extraLength, const char *raw, int rawLength, int *length)
{
    for (int at = 0; at + 4 <= extraLength;) {
        int size = Little16(extra + at + 2);
        if (at + 4 + size > extraLength)
            return 0;
        if (Little16(extra + at) == UnicodePathFieldId && size >= 5 && extra[at + 4] == 1) {
            uint32_t crc = 0xFFFFFFFFu;
            CrcUpdateBuffer((const uint8_t *)raw, rawLength, crc);
            if (Little32(extra + at + 5) == ~crc) {
                *length = size - 5;
                return (const char *)extra + at + 9;
            }
        }
        at += 4 + size;
    }
    return 0;
}

Text DecodeEntryName(const LocalHeaderRecord &header, const char *raw, int rawLength, const uint8_t *extra,
                     int extraLength)
{
    int length = rawLength;
    const char *utf8 =
        (header.flags & Utf8NameFlag) != 0 ? raw : UnicodePathName(extra, extraLength, raw, rawLength, &length);
    Text name = EmptyText();
    if (utf8 != 0) {
        /* A NUL, an overlong form or a surrogate makes the name one that
         * cannot be read: a name is never cut or repaired into another. */
        if (IsNameUtf8(utf8, length))
            name = TextFromBytes(utf8, length);
    } else {
        Text cut = NameFromBuffer(raw, (uint16_t)rawLength);
        int n = PlatformAnsiToUtf8(cut.bytes, cut.length, name.bytes, TextCapacity + 1);
        name.length = (uint16_t)(n > 0 ? n : 0);
        name.bytes[name.length] = 0;
    }
    if (Utf16Length(name.bytes, name.length) > NameBufferSize)
        return EmptyText();
    return name;
}

/* A ZIP64 end record and its locator may stand between the central
 * directory and the end record; then the directory ends where the ZIP64
 * record starts, and the ZIP64 record's count and size are the true ones.
 * The record is found by its own length field, which must bring it exactly
 * to the locator, rather than by the locator's offset, which counts from
 * wherever the archive began.  False when the bytes before the end record
 * hold no such pair; recordStart is then the end record's own offset. */
static bool FindZip64Record(const uint8_t *bytes, int32_t endAt, int32_t &recordStart)
{
    recordStart = endAt;
    int32_t locator = endAt - Zip64LocatorSize;
    if (locator < 0 || Little32(bytes + locator) != Zip64LocatorSignature)
        return false;
    for (int32_t at = locator - Zip64RecordFixedSize; at >= 0; at--) {
        if (Little32(bytes + at) != Zip64RecordSignature)
            continue;
        if ((uint64_t)at + 12 + Little64(bytes + at + 4) == (uint64_t)locator) {
            recordStart = at;
            return true;
        }
    }
    return false;
}

/* ZIP tools take the last end-record signature in the file: so does the
 * installer, or the two would show different archives (a second end record
 * hidden in the first one's comment).  That last one must then end the
 * archive exactly with its comment; one that does not is damage, never a
 * reason to look further back. */
EndRecordSearch FindEndRecords(const uint8_t *bytes, uint32_t length, bool padded, EndRecords *found)
{
    int32_t i = (int32_t)length - 4;
    while (i >= 0 && Little32(bytes + i) != EndRecordSignature)
        i--;
    if (i < 0 || (uint32_t)i + EndRecordSize > length)
        return EndRecordMissing;
    uint32_t behind = length - (uint32_t)i - EndRecordSize, comment = Little16(bytes + i + 20);
    if (comment != behind && !(padded && comment < behind))
        return EndRecordMissing;
    const uint8_t *end = bytes + i;
    found->endRecordAt = (uint32_t)i;
    found->entries = Little16(end + 10);
    found->size = Little32(end + 12);
    found->offset = Little32(end + 16);
    found->entriesMask = 0xFFFF;
    int32_t directoryEnd;
    found->zip64 = FindZip64Record(bytes, i, directoryEnd);
    if (found->zip64) {
        found->entries = Little64(bytes + directoryEnd + 32);
        found->size = Little64(bytes + directoryEnd + 40);
        found->offset = Little64(bytes + directoryEnd + 48);
        found->entriesMask = UINT64_MAX;
    } else if (found->entries == 0xFFFF || found->size == 0xFFFFFFFFu || found->offset == 0xFFFFFFFFu) {
        return EndRecordUnusable;
    }
    found->directoryEnd = (uint32_t)directoryEnd;
    return EndRecordFound;
}

CentralDirectorySearch LocateCentralDirectory(ArchiveReader *r, int64_t position, EndRecords *found)
{
    *found = EndRecords();
    if (position < 0 || position >= (int64_t)r->end)
        return DirectoryNotFound;
    uint32_t tail = r->end - (uint32_t)position;
    if (tail > EndSearchSize)
        tail = EndSearchSize;
    uint32_t tailStart = r->end - tail;
    uint8_t *bytes = (uint8_t *)AllocateChecked(r->memory, tail);
    if (bytes == 0)
        return DirectoryNoMemory;
    uint32_t got = SeekArchive(r, tailStart) ? ReadArchive(r, bytes, tail) : 0;
    EndRecordSearch search = FindEndRecords(bytes, got, false, found);
    ReleaseChecked(bytes);
    found->endRecordAt += tailStart;
    found->directoryEnd += tailStart;
    return search == EndRecordFound ? DirectoryFound : search == EndRecordUnusable ? DirectoryUnusable
                                                                                     : DirectoryNotFound;
}

int64_t NextHeaderPosition(const ArchiveReader *r)
{
    const LocalHeaderRecord &h = r->header;
    int64_t next = r->headerStart + LocalHeaderSize + h.nameLength + h.extraLength + h.compressedSize;
    return next > (int64_t)r->fileSize ? -1 : next;
}

bool EntryMethodSupported(uint16_t method)
{
    return method == MethodStored || method == MethodDeflated;
}

/* Where the walk stands in the central directory: the record that must
 * describe the next local header, where the directory ends, and what its
 * offsets count from (the archive's start, or the file's, as `zip -A`
 * leaves them). */
struct DirectoryCursor {
    int64_t next;
    int64_t end;
    int64_t base;
};

/* Finds the central directory once, before the first entry is handed on:
 * an installer without a usable end record cannot show that its walk saw
 * every entry, so nothing of it is installed.  The end record's directory
 * offset must lead to the directory counted from one of the two starts;
 * which one it is, every central record's offset must use.  The reader is
 * left at the first header's name. */
static WalkEnd StartDirectory(ArchiveReader *r, DirectoryCursor *cursor)
{
    int64_t headerStart = r->headerStart;
    EndRecords place;
    CentralDirectorySearch found = LocateCentralDirectory(r, headerStart, &place);
    int64_t start = (int64_t)place.directoryEnd - (int64_t)place.size;
    SeekArchive(r, headerStart + LocalHeaderSize);
    if (found == DirectoryNoMemory)
        return WalkNoMemory;
    r->damage = DamageNoEndRecord;
    if (found == DirectoryUnusable)
        r->damage = DamageUnusableEndRecord;
    if (found != DirectoryFound || start < headerStart)
        return WalkDamaged;
    cursor->base = r->archiveStart;
    if ((int64_t)place.offset != start - cursor->base) {
        cursor->base = 0;
        if ((int64_t)place.offset != start) {
            r->damage = DamageMisplaced;
            return WalkDamaged;
        }
    }
    r->damage = DamageNone;
    cursor->next = start;
    cursor->end = place.directoryEnd;
    r->directoryStart = start;
    r->directoryEntries = place.entries;
    r->directoryEntriesMask = place.entriesMask;
    return WalkComplete;
}

/* A local header is trusted only when its central record, read alongside
 * it, says the same and points at it: a flipped bit in one of them (an
 * entry suddenly "encrypted", another size) would otherwise show only after
 * the entries before it were written, and a record that points elsewhere
 * (into another entry's data, at another entry's header) is what ZIP tools
 * would show instead of what the walk meets.  name holds the local name's
 * length bytes; nameSpace has room for another Utf8NameLimit, extra for
 * ExtraReadLimit: the central record's extra field, whose length goes to
 * *extraLength.  The reader is left wherever the record ended. */
static bool CentralRecordAgrees(ArchiveReader *r, DirectoryCursor *cursor, const char *name, uint32_t length,
                                char *nameSpace, uint8_t *extra, int *extraLength)
{
    uint8_t c[CentralRecordSize];
    if (cursor->next + CentralRecordSize > cursor->end || !SeekArchive(r, cursor->next) ||
        ReadArchive(r, c, CentralRecordSize) != CentralRecordSize)
        return false;
    const LocalHeaderRecord &h = r->header;
    uint32_t centralLength = Little16(c + 28);
    uint32_t centralExtra = Little16(c + 30);
    *extraLength = (int)centralExtra;
    cursor->next += CentralRecordSize + centralLength + centralExtra + Little16(c + 32);
    /* An extra field longer than the walk reads could hide a Unicode path
     * field that ZIP tools would name the entry by. */
    if (Little32(c) != CentralDirectorySignature || cursor->next > cursor->end || centralLength != length ||
        centralExtra > ExtraReadLimit || Little16(c + 8) != h.flags || Little16(c + 10) != h.method ||
        Little32(c + 16) != h.crc32 || Little32(c + 20) != h.compressedSize ||
        Little32(c + 24) != h.uncompressedSize || Little32(c + 42) + cursor->base != r->headerStart)
        return false;
    return ReadArchive(r, nameSpace, length) == length && memcmp(nameSpace, name, length) == 0 &&
           ReadArchive(r, extra, centralExtra) == centralExtra;
}

/* ZIP tools name an entry by its central record's Unicode path field; a
 * local one that names it otherwise (or that the central record lacks)
 * would rename the file for the installer alone. */
static bool UnicodePathsAgree(const char *raw, int rawLength, const uint8_t *local, int localLength,
                              const uint8_t *central, int centralLength)
{
    int a = 0, b = 0;
    const char *fromLocal = UnicodePathName(local, localLength, raw, rawLength, &a);
    const char *fromCentral = UnicodePathName(central, centralLength, raw, rawLength, &b);
    if (fromLocal == 0)
        return true;
    return fromCentral != 0 && a == b && memcmp(fromLocal, fromCentral, (size_t)a) == 0;
}

WalkEnd WalkArchive(ArchiveReader *r, EntryBody body, void *context)
{
    /* The local name, then room for its central record's, then the first
     * bytes of the local extra field and the central record's. */
    char *nameBuffer = (char *)AllocateChecked(r->memory, 2 * Utf8NameLimit + 2 * ExtraReadLimit);
    if (nameBuffer == 0)
        return WalkNoMemory;
    uint8_t *extraBuffer = (uint8_t *)nameBuffer + 2 * Utf8NameLimit;
    uint8_t *centralExtra = extraBuffer + ExtraReadLimit;
    int centralExtraLength = 0;
    r->damage = DamageNone;
    DirectoryCursor cursor = {0, 0, 0};
    WalkEnd end = WalkComplete;
    int32_t index = -1;
    while (end == WalkComplete && ReadLocalHeader(r)) {
        const LocalHeaderRecord &header = r->header;
        index++;
        int64_t next = NextHeaderPosition(r);
        if (r->headerStart < 0 || next < 0) {
            r->damage = DamagePastEnd;
            end = WalkDamaged;
            break;
        }
        if (index == 0 && (end = StartDirectory(r, &cursor)) != WalkComplete)
            break;
        if (header.nameLength > ((header.flags & Utf8NameFlag) != 0 ? (int)Utf8NameLimit : (int)NameBufferSize)) {
            end = WalkBadName;
            break;
        }
        uint32_t got = ReadArchive(r, nameBuffer, header.nameLength);
        int extraRead = header.extraLength < (int)ExtraReadLimit ? (int)header.extraLength : (int)ExtraReadLimit;
        if (got != header.nameLength || (int)ReadArchive(r, extraBuffer, (uint32_t)extraRead) != extraRead ||
            !CentralRecordAgrees(r, &cursor, nameBuffer, got, nameBuffer + Utf8NameLimit, centralExtra,
                                 &centralExtraLength) ||
            !UnicodePathsAgree(nameBuffer, (int)got, extraBuffer, extraRead, centralExtra, centralExtraLength)) {
            r->damage = DamageDisagrees;
            end = WalkDamaged;
            break;
        }
        Text entryName = DecodeEntryName(header, nameBuffer, (int)got, centralExtra, centralExtraLength);
        if (entryName.length == 0) {
            end = WalkBadName;
            break;
        }
        if (!EntryMethodSupported(header.method)) {
            end = WalkBadMethod;
            break;
        }
        SeekEntryData(r);
        PassOutcome outcome = body(context, entryName, index);
        if (r->memory->ranOut)
            end = WalkNoMemory;
        else if (outcome == OutcomeFinish)
            end = WalkFinished;
        else if (outcome == OutcomeAbandon)
            end = WalkAbandoned;
        else
            SeekArchive(r, next);
    }
    /* The walk of a sound archive ends on the central directory, where its
     * end record puts it, having met as many entries as it lists; anything
     * else after an entry is damage (a flipped byte, a cut download, data
     * descriptors, a damaged size that jumped over records), and installing
     * what came before would report a failure as a success. */
    if (end == WalkComplete && index >= 0) {
        if (r->header.signature != CentralDirectorySignature)
            r->damage = DamageNoHeader;
        else if (r->headerStart != r->directoryStart || cursor.next != cursor.end ||
                 r->directoryEntries != ((uint64_t)(index + 1) & r->directoryEntriesMask))
            r->damage = DamageJumped;
        if (r->damage != DamageNone)
            end = WalkDamaged;
    }
    if (r->memory->ranOut)
        end = WalkNoMemory;
    ReleaseChecked(nameBuffer);
    return end;
}
