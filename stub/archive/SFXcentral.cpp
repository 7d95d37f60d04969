/* SFXcentral: the end-record search (see SFXcentral.h). */
#include "SFXcentral.h"

#include "../platform/LittleEndian.h"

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
    return search == EndRecordFound      ? DirectoryFound
           : search == EndRecordUnusable ? DirectoryUnusable
                                         : DirectoryNotFound;
}
