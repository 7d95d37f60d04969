/* SFXarch: the walk over the local headers, each checked against its
 * central record (see SFXarch.h). */
#include "SFXarch.h"

#include <stdlib.h>
#include <string.h>

#include "../platform/LittleEndian.h"
#include "../platform/TextCodes.h"
#include "../support/SFXmem.h"
#include "SFXcrc.h"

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
        Little32(c + 16) != h.crc32 || Little32(c + 20) != h.compressedSize || Little32(c + 24) != h.uncompressedSize ||
        Little32(c + 42) + cursor->base != r->headerStart)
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
