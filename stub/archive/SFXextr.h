/* SFXextr: writes the data of the entry whose local header was just read to a
 * target file, stored or deflated, decrypting on the way, and checks it
 * against the header's CRC-32.
 *
 * It also owns the byte source that the Inflater reads from (NextByte over
 * the InputBuffer) and the output sink it writes to (WriteOutput).  Both sit
 * on the hot path of every extracted byte, so the common case of NextByte is
 * inline: a bounds test and a load. */
#ifndef SFX_EXTR_H
#define SFX_EXTR_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"
#include "SFXarch.h"

enum { ChunkSize = 32768 };

extern FileHandle OutputHandle;
extern uint32_t RunningCrc;

/* The byte source: the Inflater allocates InputBuffer around each entry and
 * resets InputPosition and InputCount; TakeInputByte fills it. */
extern uint8_t *InputBuffer;
extern uint32_t InputPosition;
extern uint32_t InputCount;

/* Writes the entry to a temporary file beside targetPath and moves it over
 * targetPath only once it has verified; false only for a method it cannot
 * decode, which ends the pass. */
bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex);
/* Whether the last EntryExtractor run put a verified file at its target. */
bool ExtractedEntryVerified();
void CopyStored();
/* The output sink: writes and folds the written bytes into RunningCrc;
 * false when the entry must stop now (a failed or short write, or output
 * beyond the header's uncompressed size). */
bool WriteOutput(const uint8_t *buffer, uint32_t count);
int FillInputBuffer();
int32_t MinInt(int32_t a, int32_t b);

static inline int TakeInputByte()
{
    if (InputPosition < InputCount)
        return InputBuffer[InputPosition++];
    return FillInputBuffer();
}

/* The next byte of the entry's data (decrypted), or -1 once it is used up;
 * never reads past the entry's compressed size. */
static inline int NextByte()
{
    if (RemainingBytes <= 0)
        return -1;
    int b = TakeInputByte();
    RemainingBytes--;
    return b;
}

#endif
