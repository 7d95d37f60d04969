/* SFXextr: writes the data of the entry whose local header was just read to a
 * target file, stored or deflated, decrypting on the way, and checks it
 * against the header's CRC-32.  The bytes travel through SFXstream. */
#ifndef SFX_EXTR_H
#define SFX_EXTR_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"
#include "../support/SFXui.h"
#include "SFXarch.h"
#include "SFXcrypt.h"

/* Writes the reader's current entry to a temporary file beside targetPath
 * and moves it over targetPath only once it has verified; *verified tells
 * whether it did.  An entry that does not verify (damaged data, a full
 * disk, a failed close) leaves no file behind and whatever stood at
 * targetPath as it was.  keys: ready when the entry is encrypted.  False
 * only when the method cannot be decoded: the pass then stops.  *written
 * (when given) becomes the identity of the file written, asked of its
 * handle, or stays as it was when the system could not tell it. */
bool EntryExtractor(const Text &targetPath, ArchiveReader *reader, CipherKeys *keys, const InstallerUi &ui,
                    bool *verified, FileKey *written);
/* Writes the current entry's data, from the reader's position, to output
 * (keys ready when it is encrypted), never more than the header's
 * uncompressed size; true when what was written is exactly that size and
 * has the header's CRC-32.  The method must be 0 or 8. */
bool WriteEntryData(ArchiveReader *reader, CipherKeys *keys, FileHandle output);
/* The same for the entry that header describes, its data at the reader's
 * position: the packer checks the entries of input ZIPs this way, with the
 * sizes and CRC of their central directory. */
bool WriteDataOf(const LocalHeaderRecord &header, ArchiveReader *reader, CipherKeys *keys, FileHandle output);

#endif
