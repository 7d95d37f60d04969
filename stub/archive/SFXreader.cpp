/* SFXreader: positioned reads, local headers and entry data (see
 * SFXreader.h). */
#include "SFXreader.h"

#include <string.h>

#include "../platform/LittleEndian.h"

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
    bool inRange = offset >= 0 && offset <= (int64_t)UINT32_MAX;
    r->position = inRange ? offset : -1;
    return inRange;
}

/* Reads count bytes of the file itself at position.  A seek that fails
 * leaves the file pointer where it was, and so handlePosition right. */
static uint32_t ReadFileAt(ArchiveReader *r, uint32_t position, uint8_t *buffer, uint32_t count)
{
    if (r->handlePosition != position && !PlatformSeek(r->handle, position))
        return 0;
    uint32_t got = PlatformRead(r->handle, buffer, count);
    r->handlePosition = position + got;
    return got;
}

uint32_t ReadArchive(ArchiveReader *r, void *buffer, uint32_t count)
{
    uint8_t *out = (uint8_t *)buffer;
    uint32_t done = 0;
    while (done < count && r->position >= 0) {
        uint32_t at = (uint32_t)r->position, n = count - done;
        /* Before the walk has found the directory, directoryStart is 0 and
         * every read takes the second window. */
        ReaderWindow *w = &r->windows[0];
        if (r->position >= r->directoryStart)
            w++;
        uint32_t offset = at - w->start; /* past its count, also when at lies before it */
        if (offset >= w->count) {
            if (n >= ReaderWindowSize) {
                n = ReadFileAt(r, at, out + done, n);
                r->position += n;
                return done + n;
            }
            w->start = at;
            offset = 0;
            w->count = ReadFileAt(r, at, w->bytes, ReaderWindowSize);
            if (w->count == 0)
                break;
        }
        if (n > w->count - offset)
            n = w->count - offset;
        memcpy(out + done, w->bytes + offset, n);
        r->position += n;
        done += n;
    }
    return done;
}

bool ReadArchiveAt(ArchiveReader *r, uint32_t position, uint8_t *buffer, uint32_t count)
{
    return SeekArchive(r, position) && ReadArchive(r, buffer, count) == count;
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

int64_t NextHeaderPosition(const ArchiveReader *r)
{
    const LocalHeaderRecord &h = r->header;
    int64_t next = r->headerStart + LocalHeaderSize + h.nameLength + h.extraLength + h.compressedSize;
    return next > (int64_t)r->fileSize ? -1 : next;
}
