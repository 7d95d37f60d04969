/* SFXextr: writes the data of the entry whose local header was just read to a
 * target file, stored or deflated, decrypting on the way, and checks it
 * against the header's CRC-32.
 *
 * It also owns the byte source that the Inflater reads from (TakeInput over
 * the InputBuffer) and the output sink it writes to (WriteOutput).  The
 * byte source hands out whole runs of bytes, so that the decoder can read
 * them a machine word at a time. */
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
 * resets InputPosition and InputCount; TakeInput fills it. */
extern uint8_t *InputBuffer;
extern uint32_t InputPosition;
extern uint32_t InputCount;

bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex);
void CopyStored();
/* Writes count bytes to OutputHandle and folds the bytes written into
 * RunningCrc; false when not all of them were written: the entry stops. */
bool WriteOutput(const uint8_t *buffer, uint32_t count);
int32_t MinInt(int32_t a, int32_t b);

/* The next up to wanted bytes of the entry's data, decrypted; *got is 0 once
 * the data is used up.  Never reads past the entry's compressed size.  The
 * bytes stay valid until the next call. */
const uint8_t *TakeInput(uint32_t wanted, uint32_t *got);
/* Hands the last count bytes of the latest TakeInput back: the decoder did
 * not use them, and they belong to whatever follows its stream. */
void GiveBackInput(uint32_t count);

#endif
