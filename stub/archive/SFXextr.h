/* SFXextr: writes the data of the entry whose local header was just read to a
 * target file, stored or deflated, decrypting on the way, and checks it
 * against the header's CRC-32.  The bytes travel through SFXstream. */
#ifndef SFX_EXTR_H
#define SFX_EXTR_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

/* Creates targetPath and writes the entry into it; deselects the entry's
 * item when its CRC-32 agrees.  False only when the method cannot be
 * decoded: the pass then stops. */
bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex);
/* Writes the current entry's data, from the archive's position, to output
 * (the keys ready when it is encrypted); true when what was written has the
 * header's CRC-32.  The method must be 0 or 8. */
bool WriteEntryData(FileHandle output);

#endif
