/* SFXreader: the reader of one installer file: positioned reads, the
 * current local header, and the reads of an entry's data that never go
 * past it.  Every read of the file goes through it, for the stamp check,
 * the directory search and the walk alike (SFXarch.h). */
#ifndef SFX_READER_H
#define SFX_READER_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXmem.h"
#include "../support/SFXtext.h"
#include "SFXlayout.h"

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

/* A stretch of the installer file read ahead for the walk's small reads. */
enum { ReaderWindowSize = 4096 };
struct ReaderWindow {
    uint32_t start;
    uint32_t count;
    uint8_t bytes[ReaderWindowSize];
};

/* The reader of one installer file.  Every read of the file goes through
 * it, so position is always where the next read starts, and a header's
 * start is known from the reads themselves, never guessed from the last
 * seek.  The caller owns it; OpenArchive starts it afresh.
 *
 * The walk reads a local header, its name, its central record and that
 * record's name for each entry, side by side in two places of the file:
 * read one by one, that is four reads and three seeks of the system for
 * each entry in each pass.  So the reads smaller than a window are served
 * from two windows: one for what lies before the central directory (once
 * the walk has found it), one for the rest; and a seek only moves the
 * position: the system's file pointer moves when a read needs the file
 * itself there.  The installer is open without
 * write sharing, so what a window holds stays the file's. */
struct ArchiveReader {
    FileHandle handle;
    /* Where the system's file pointer stands: at the start, as the handle
     * was handed over just opened, then where the reads left it. */
    uint32_t handlePosition;
    /* Where this build's archive starts (ArchiveStartOffset unless the
     * build's data says otherwise): the stamp is the 8 bytes before it. */
    uint32_t archiveStart;
    MemoryState *memory; /* the run's, for the end record's search */
    uint32_t expectedSignature;
    /* Positions run to 4 GiB (the stamp's 32 bits); held wider, so that no
     * sum of a position and a header's sizes can wrap.  -1: unknown (a
     * failed seek). */
    int64_t position;
    LocalHeaderRecord header;
    int64_t headerStart;
    uint32_t dataLeft; /* bytes of the entry's data not read yet */
    /* Read by the stamp check; the walk bounds every header by it. */
    uint32_t fileSize;
    /* Where the archive ends: the stamp, which is the file's size unless a
     * signature follows the archive. */
    uint32_t end;
    /* Set by the walk: the central directory its end record places, and,
     * when the walk ends damaged, what it met. */
    int64_t directoryStart;
    uint64_t directoryEntries;
    uint64_t directoryEntriesMask;
    int damage; /* a WalkDamage */
    /* Last, so that the fields above stay near the reader's start, where
     * the stub's code reaches them with short offsets. */
    ReaderWindow windows[2];
};

/* Starts reading the installer file just opened at handle (so at its
 * start), from a fresh state: no header read yet, the archive where the
 * default build has it. */
void OpenArchive(ArchiveReader *reader, FileHandle handle, MemoryState *memory);
/* Closes the handle given to OpenArchive; false when the close failed. */
bool CloseArchive(ArchiveReader *reader);
/* Moves to offset; false (and the position unknown) when offset lies
 * outside what 32-bit positions reach.  A seek the system then refuses
 * shows as a read of nothing. */
bool SeekArchive(ArchiveReader *reader, int64_t offset);
/* Reads at the current position; the bytes actually read. */
uint32_t ReadArchive(ArchiveReader *reader, void *buffer, uint32_t count);
/* Reads count bytes at position; false unless all of them could be. */
bool ReadArchiveAt(ArchiveReader *reader, uint32_t position, uint8_t *buffer, uint32_t count);
/* Reads the local header at the current position and makes it the current
 * header, with that position as its start, accepted or not; true when its
 * signature is a local header's. */
bool ReadLocalHeader(ArchiveReader *reader);
/* Moves past the current header's name and extra field, to its data. */
bool SeekEntryData(ArchiveReader *reader);
/* Position of the header after the current one; -1 when it would not lie
 * inside the file after this one, so the walk can only move forward and
 * never wraps around. */
int64_t NextHeaderPosition(const ArchiveReader *reader);

/* The entry's data: the next size bytes from the current position.  Reads
 * of it never go past them. */
void StartEntryData(ArchiveReader *reader, uint32_t size);
/* Reads at most count bytes of the entry's data; 0 once it is used up or
 * when the file ends early (the data is then taken as used up). */
uint32_t ReadEntryData(ArchiveReader *reader, uint8_t *buffer, uint32_t count);
#endif
