/* SFXstream: the entry's input buffer, its decryption on the way in, and the
 * output sink with its running CRC. */
#include "SFXstream.h"

#include <stdlib.h>

#include "../SFXinflt/SFXinflt.h"
#include "../support/SFXmem.h"
#include "SFXarch.h"
#include "SFXcrc.h"
#include "SFXcrypt.h"

struct EntryStreamState {
    /* The input buffer: count bytes of the last refill, position of them
     * handed out. */
    uint8_t *buffer = 0;
    uint32_t position = 0;
    uint32_t count = 0;
    bool encrypted = false;
    FileHandle output = NoFile;
    uint32_t runningCrc = 0xFFFFFFFFu;
    uint64_t written = 0;
    uint64_t limit = UINT64_MAX;
    bool stopped = false; /* a write came back short, or would have passed the limit */
};
static EntryStreamState Stream;

void BeginEntryStream(FileHandle output, bool encrypted)
{
    Stream = EntryStreamState();
    Stream.output = output;
    Stream.encrypted = encrypted;
    /* A small entry gets a buffer its size, not a whole chunk. */
    int32_t left = EntryDataLeft();
    if (left > 0)
        Stream.buffer = (uint8_t *)AllocateChecked((uint32_t)(left < ChunkSize ? left : ChunkSize));
}

void EndEntryStream()
{
    ReleaseChecked(Stream.buffer);
    Stream.buffer = 0;
    Stream.position = Stream.count = 0;
}

const uint8_t *TakeInput(uint32_t wanted, uint32_t *got)
{
    if (Stream.position == Stream.count) {
        Stream.position = 0;
        Stream.count = Stream.buffer == 0 ? 0 : ReadEntryData(Stream.buffer, ChunkSize);
        if (Stream.encrypted)
            DecryptBufferInPlace(Stream.buffer, Stream.count);
    }
    uint32_t available = Stream.count - Stream.position;
    *got = wanted < available ? wanted : available;
    const uint8_t *bytes = Stream.buffer + Stream.position;
    Stream.position += *got;
    return bytes;
}

void ReturnInput(uint32_t count)
{
    Stream.position -= count < Stream.position ? count : Stream.position;
}

int32_t EntryBytesLeft()
{
    return EntryDataLeft() + (int32_t)(Stream.count - Stream.position);
}

void LimitEntryOutput(uint32_t declaredSize)
{
    Stream.limit = declaredSize;
}

bool WriteOutput(const uint8_t *buffer, uint32_t count)
{
    /* More than the header declares is damage whatever follows; none of it
     * is written, so an entry can never grow past its declared size. */
    if (count > Stream.limit - Stream.written) {
        Stream.stopped = true;
        return false;
    }
    uint32_t put = PlatformWrite(Stream.output, buffer, count);
    CrcUpdateBuffer(buffer, (int32_t)put, Stream.runningCrc);
    Stream.written += put;
    if (put == count)
        return true;
    Stream.stopped = true;
    return false;
}

bool EntryOutputComplete()
{
    return !Stream.stopped && (Stream.limit == UINT64_MAX || Stream.written == Stream.limit);
}

uint32_t EntryCrc()
{
    return Stream.runningCrc ^ 0xFFFFFFFFu;
}

static const uint8_t *TakeForInflater(void *, uint32_t wanted, uint32_t *got)
{
    return TakeInput(wanted, got);
}

static void GiveBackFromInflater(void *, uint32_t count)
{
    ReturnInput(count);
}

static bool WriteFromInflater(void *, const uint8_t *bytes, uint32_t count)
{
    return WriteOutput(bytes, count);
}

void EntryStreamForInflater(InflateSource *source, InflateSink *sink)
{
    source->context = 0;
    source->take = TakeForInflater;
    source->giveBack = GiveBackFromInflater;
    sink->context = 0;
    sink->write = WriteFromInflater;
}
