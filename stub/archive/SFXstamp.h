/* SFXstamp: the size stamp behind the image, and the certificate table
 * that signing appends behind the archive. */
#ifndef SFX_STAMP_H
#define SFX_STAMP_H

#include "SFXreader.h"

enum {
    SecurityDirectoryIndex = 4 /* IMAGE_DIRECTORY_ENTRY_SECURITY */
};

/* True when the SizeStamp can be read and equals the file's size, or when
 * a certificate table appended by signing accounts for the difference. */
bool SizeStampMatches(ArchiveReader *reader);

#endif
