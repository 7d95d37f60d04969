/* SFXcentral: the end records behind the central directory, found as ZIP
 * tools find them, for the installer's walk and the packer's ZIP input. */
#ifndef SFX_CENTRAL_H
#define SFX_CENTRAL_H

#include <stdint.h>

#include "SFXreader.h"

/* What the end records of an archive say, read from the archive's last
 * bytes: where the end record is in them, where the central directory must
 * end (the ZIP64 end record when one stands before the end record's
 * locator, else the end record), and the directory's figures: with a ZIP64
 * record its true ones; the end record alone keeps the count in 16 bits,
 * which writers store cut (entriesMask 0xFFFF). */
struct EndRecords {
    uint32_t endRecordAt;
    uint32_t directoryEnd;
    uint64_t entries;
    uint64_t entriesMask;
    uint64_t size;
    uint64_t offset; /* as stored: counted from whichever start its writer chose */
    bool zip64;
};
enum EndRecordSearch {
    EndRecordFound,
    /* No signature, or the last one's comment does not end the bytes. */
    EndRecordMissing,
    /* The end record says "see the ZIP64 record", which is not before it. */
    EndRecordUnusable
};
/* Searches the length bytes that end an archive as ZIP tools search them:
 * the last end-record signature is the end record, and its comment must
 * reach the end exactly, or, when padded, may leave bytes behind it (an
 * archive written to a tape-sized block, as bsdtar streams one).  The
 * installer (never padded) and the packer's ZIP input both call it, on at
 * most EndSearchSize bytes. */
EndRecordSearch FindEndRecords(const uint8_t *bytes, uint32_t length, bool padded, EndRecords *found);

enum CentralDirectorySearch {
    DirectoryFound,
    DirectoryNotFound,
    /* The end record says "see the ZIP64 record", which is not before it. */
    DirectoryUnusable,
    DirectoryNoMemory
};
/* Looks for the end records in the archive's last EndSearchSize bytes from
 * position on (FindEndRecords): the longest comment ZIP allows fits.  The
 * positions found are the file's. */
CentralDirectorySearch LocateCentralDirectory(ArchiveReader *reader, int64_t position, EndRecords *found);

#endif
