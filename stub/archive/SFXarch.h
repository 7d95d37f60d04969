/* SFXarch: the installer file's layout (its figures are in SFXlayout.h) and
 * the sequential reader over the appended archive's local headers.
 *
 * The installer is the stub's image, a 4-byte SizeStamp (the size of the
 * whole file), 4 bytes the stub never reads, then a ZIP archive whose local
 * headers are walked in file order from ArchiveStartOffset.  The central
 * directory is never read: its first signature simply ends the walk. */
#ifndef SFX_ARCH_H
#define SFX_ARCH_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"
#include "SFXlayout.h"

enum {
    SecurityDirectoryIndex = 4 /* IMAGE_DIRECTORY_ENTRY_SECURITY */
};

/* The 30-byte ZIP local file header, decoded from little-endian. */
struct LocalHeaderRecord {
    uint32_t signature;
    uint16_t versionNeeded;
    uint16_t flags;  /* bit 0: encrypted; bit 3: check byte from the time */
    uint16_t method; /* 0 stored, 8 deflated */
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize; /* includes the 12-byte encryption header */
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

/* Starts reading the installer file just opened at handle (so at its
 * start), from a fresh state: no header read yet. */
void OpenArchive(FileHandle handle);
/* Closes the handle given to OpenArchive; false when the close failed. */
bool CloseArchive();
/* Moves to offset; false (and the position unknown) when the seek failed. */
bool SeekArchive(int32_t offset);
/* Reads at the current position; the bytes actually read. */
uint32_t ReadArchive(void *buffer, uint32_t count);
/* True when the SizeStamp can be read and equals the file's size, or when
 * a certificate table appended by signing accounts for the difference. */
bool SizeStampMatches();
/* Reads the local header at the current position and makes it the current
 * header, with that position as its start, accepted or not; true when its
 * signature is a local header's. */
bool ReadLocalHeader();
const LocalHeaderRecord &CurrentHeader();
/* Where the current header started; -1 when the position was unknown. */
int32_t CurrentHeaderStart();
/* Moves past the current header's name and extra field, to its data. */
bool SeekEntryData();
Text NameFromBuffer(const char *bytes, uint16_t length);
/* Position of the header after the current one; -1 when it would not lie
 * inside the file after this one, so the walk can only move forward and
 * never wraps around. */
int32_t NextHeaderPosition();

/* The entry's data: the next size bytes from the current position.  Reads
 * of it never go past them. */
void StartEntryData(int32_t size);
/* Reads at most count bytes of the entry's data; 0 once it is used up or
 * when the file ends early (the data is then taken as used up). */
uint32_t ReadEntryData(uint8_t *buffer, uint32_t count);
/* Bytes of the entry's data not read yet. */
int32_t EntryDataLeft();
/* Where the end record behind the central directory puts that directory:
 * its start in the file (the end record's own position less the
 * directory's size, whatever its offsets count from), its size, and the
 * entries it lists.  With a ZIP64 end record and its locator before the end
 * record, the directory ends where that record starts and its figures are
 * the true ones; the end record alone keeps the count in 16 bits, which
 * writers store cut (entriesMask 0xFFFF). */
struct CentralDirectoryPlace {
    int64_t start;
    uint64_t size;
    uint64_t entries;
    uint64_t entriesMask;
};
enum CentralDirectorySearch {
    DirectoryFound,
    DirectoryNotFound,
    /* The end record says "see the ZIP64 record", which is not before it. */
    DirectoryUnusable,
    DirectoryNoMemory
};
/* Looks for the end record in the archive's last bytes from position on
 * (at most 32 KiB: behind the record may come a comment; longer comments
 * are not searched): the one nearest the end whose comment reaches the end
 * exactly. */
CentralDirectorySearch LocateCentralDirectory(int32_t position, CentralDirectoryPlace *place);
/* Whether the end record, when it can be found, agrees that the central
 * directory starts at position and holds this many entries.  True when no
 * end record is found: a walk that reached a central directory header lacks
 * only that proof. */
bool CentralDirectoryAgrees(int32_t position, int32_t entries);

#endif
