/* SFXstream: the byte source and the output sink of one entry's data, shared
 * by the stored copy and the Inflater.
 *
 * The source hands out the entry's data (decrypted when the entry is
 * encrypted) from an input buffer that it refills from the archive reader,
 * so it never reads past the entry's compressed size.  The sink writes to
 * the target file and folds exactly the bytes that reached it into the
 * running CRC, so a short write (a full disk) can never leave a truncated
 * file that verifies; and it never writes past the entry's declared size,
 * so the output of all entries is bounded by the sum of their headers'
 * sizes, whatever their data holds. */
#ifndef SFX_STREAM_H
#define SFX_STREAM_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "SFXarch.h"
#include "SFXcrypt.h"

enum { ChunkSize = 32768 };

/* The stream of one entry's data, the caller's: its source (the reader,
 * and the keys when the entry is encrypted), its input buffer, and its
 * sink (the output handle, the running CRC, the bytes written and the
 * limit on them). */
struct EntryStream {
    ArchiveReader *reader;
    CipherKeys *keys; /* null: the data is not encrypted */
    uint8_t *buffer;
    /* count bytes of the last refill, position of them handed out */
    uint32_t position;
    uint32_t count;
    FileHandle output;
    uint32_t runningCrc;
    uint64_t written;
    uint64_t limit;
    bool stopped;     /* a write came back short, or would have passed the limit */
    bool writeFailed; /* a write came back short: the system refused it */
};

/* Starts the stream of the entry whose dataSize bytes of data follow the
 * reader's position: a fresh input buffer, the CRC preset, and output to
 * write to.  keys (null when the entry is not encrypted) must be ready. */
void BeginEntryStream(EntryStream *s, ArchiveReader *reader, uint32_t dataSize, CipherKeys *keys, FileHandle output);
/* Releases the input buffer; the output handle stays the caller's. */
void EndEntryStream(EntryStream *s);

/* The next up to wanted bytes of the entry's data; *got == 0 at its end.
 * The bytes stay valid until the next call. */
const uint8_t *TakeInput(EntryStream *s, uint32_t wanted, uint32_t *got);
/* Hands back the last count bytes taken, which the next TakeInput gives
 * again; only bytes of the last refill can come back. */
void ReturnInput(EntryStream *s, uint32_t count);
/* Bytes of the entry's data not taken (handed back ones included). */
uint32_t EntryBytesLeft(const EntryStream *s);

/* The entry may produce at most this many bytes (its header's
 * uncompressed size); without it, output is not bounded (the decoder
 * driven on its own). */
void LimitEntryOutput(EntryStream *s, uint32_t declaredSize);
/* Writes count bytes and folds the bytes written into the running CRC;
 * false when the entry must stop now: not all of them were written, or
 * they would go past the declared size (then none is written). */
bool WriteOutput(EntryStream *s, const uint8_t *buffer, uint32_t count);
/* Whether the entry's output is whole: nothing refused or cut short by
 * WriteOutput, and exactly the declared size when one was given. */
bool EntryOutputComplete(const EntryStream *s);
/* The CRC-32 of everything written since BeginEntryStream. */
uint32_t EntryCrc(const EntryStream *s);

/* The entry stream as the Inflater's source (TakeInput, ReturnInput) and
 * sink (WriteOutput). */
struct InflateSource;
struct InflateSink;
void EntryStreamForInflater(EntryStream *s, InflateSource *source, InflateSink *sink);

#endif
