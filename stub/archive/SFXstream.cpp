/* SFXstream: the entry's input buffer, its decryption on the way in, and the
 * output sink with its running CRC. */
#include "SFXstream.h"

#include <stdlib.h>

#include "../SFXinflt/SFXinflt.h"
#include "../support/SFXmem.h"
#include "SFXarch.h"
#include "SFXcrc.h"
#include "SFXcrypt.h"

// Resets all of s first, so nothing carries over from an earlier entry. With dataSize 0 no buffer
// is allocated, and TakeInput then reports no bytes.
void BeginEntryStream(EntryStream *s, ArchiveReader *reader, uint32_t dataSize, CipherKeys *keys, FileHandle output)
{
    *s = EntryStream();
    s->reader = reader;
    s->keys = keys;
    s->output = output;
    s->runningCrc = 0xFFFFFFFFu;
    // UINT64_MAX stands for no declared size; LimitEntryOutput replaces it.
    s->limit = UINT64_MAX;
    StartEntryData(reader, dataSize);
    /* A small entry gets a buffer its size, not a whole chunk. */
    if (dataSize > 0)
        s->buffer = (uint8_t *)AllocateChecked(reader->memory, dataSize < ChunkSize ? dataSize : (uint32_t)ChunkSize);
}

void EndEntryStream(EntryStream *s)
{
    ReleaseChecked(s->buffer);
    s->buffer = 0;
    s->position = s->count = 0;
}

// Refills only once the buffer is used up, so *got may be less than wanted; 0 means no more input.
// The bytes returned stay valid only until the next refill.
const uint8_t *TakeInput(EntryStream *s, uint32_t wanted, uint32_t *got)
{
    if (s->position == s->count) {
        s->position = 0;
        s->count = s->buffer == 0 ? 0 : ReadEntryData(s->reader, s->buffer, ChunkSize);
        // Decrypted once, as the chunk arrives, so bytes handed back by ReturnInput are not
        // decrypted again.
        if (s->keys != 0)
            DecryptBufferInPlace(s->keys, s->buffer, s->count);
    }
    uint32_t available = s->count - s->position;
    *got = wanted < available ? wanted : available;
    const uint8_t *bytes = s->buffer + s->position;
    s->position += *got;
    return bytes;
}

void ReturnInput(EntryStream *s, uint32_t count)
{
    // Goes back no further than the start of the current chunk.
    s->position -= count < s->position ? count : s->position;
}

uint32_t EntryBytesLeft(const EntryStream *s)
{
    // Bytes not yet read from the archive, plus those buffered but not taken.
    return s->reader->dataLeft + (s->count - s->position);
}

void LimitEntryOutput(EntryStream *s, uint32_t declaredSize)
{
    s->limit = declaredSize;
}

// With limit 100 and 90 written, a count of 11 exceeds the remaining 10 and the whole block is
// refused.
bool WriteOutput(EntryStream *s, const uint8_t *buffer, uint32_t count)
{
    /* More than the header declares is damage whatever follows; none of it
     * is written, so an entry can never grow past its declared size. */
    if (count > s->limit - s->written) {
        s->stopped = true;
        return false;
    }
    uint32_t put = PlatformWrite(s->output, buffer, count);
    // Covers only the bytes actually put, so after a short write the CRC still matches written.
    CrcUpdateBuffer(buffer, (int32_t)put, s->runningCrc);
    s->written += put;
    if (put == count)
        return true;
    s->stopped = true;
    s->writeFailed = true;
    return false;
}

bool EntryOutputComplete(const EntryStream *s)
{
    // Without a limit, not having stopped is enough; otherwise the size must match exactly.
    return !s->stopped && (s->limit == UINT64_MAX || s->written == s->limit);
}

uint32_t EntryCrc(const EntryStream *s)
{
    // An entry with no output gives 0.
    return s->runningCrc ^ 0xFFFFFFFFu;
}

static const uint8_t *TakeForInflater(void *context, uint32_t wanted, uint32_t *got)
{
    return TakeInput((EntryStream *)context, wanted, got);
}

static void GiveBackFromInflater(void *context, uint32_t count)
{
    ReturnInput((EntryStream *)context, count);
}

static bool WriteFromInflater(void *context, const uint8_t *bytes, uint32_t count)
{
    return WriteOutput((EntryStream *)context, bytes, count);
}

// Both ends keep s as their context, so s must outlive their use.
void EntryStreamForInflater(EntryStream *s, InflateSource *source, InflateSink *sink)
{
    source->context = s;
    source->take = TakeForInflater;
    source->giveBack = GiveBackFromInflater;
    sink->context = s;
    sink->write = WriteFromInflater;
}
