/* SFXarch: the installer file's layout (its figures are in SFXlayout.h) and
 * the sequential reader over the appended archive's local headers.
 *
 * The installer is the stub's image, a 4-byte SizeStamp (the size of the
 * whole file), 4 bytes the stub never reads, then a ZIP archive whose local
 * headers are walked in file order from ArchiveStartOffset (the build's:
 * a publisher's image may be larger, archive/SFXbuild.h).  The central
 * directory is read alongside: its end record, found once before the first
 * entry, says where it lies, and its record i must agree with local header
 * i before that entry is handed on. */
#ifndef SFX_ARCH_H
#define SFX_ARCH_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXmem.h"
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

/* What made a walk end damaged: a header past the file's end; a position
 * after an entry that holds neither a local header nor the central
 * directory; no end record of the central directory, or one that refers to
 * a ZIP64 record that is not there; a local header that disagrees with its
 * central record (flags, method, CRC, sizes or name); a walk that ended on
 * the directory elsewhere than where the end record puts it, or after
 * another count of entries (a damaged size jumped over records), or before
 * the directory's last record; an end record whose directory offset leads
 * to the directory from neither the archive's start nor the file's. */
enum WalkDamage {
    DamageNone,
    DamagePastEnd,
    DamageNoHeader,
    DamageNoEndRecord,
    DamageUnusableEndRecord,
    DamageDisagrees,
    DamageJumped,
    DamageMisplaced
};

/* The reader of one installer file.  Every read of the file goes through
 * it, so position is always where the next read starts, and a header's
 * start is known from the reads themselves, never guessed from the last
 * seek.  The caller owns it; OpenArchive starts it afresh. */
struct ArchiveReader {
    FileHandle handle;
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
};

/* Starts reading the installer file just opened at handle (so at its
 * start), from a fresh state: no header read yet, the archive where the
 * default build has it. */
void OpenArchive(ArchiveReader *reader, FileHandle handle, MemoryState *memory);
/* Closes the handle given to OpenArchive; false when the close failed. */
bool CloseArchive(ArchiveReader *reader);
/* Moves to offset; false (and the position unknown) when the seek failed
 * or offset lies outside what 32-bit positions reach. */
bool SeekArchive(ArchiveReader *reader, int64_t offset);
/* Reads at the current position; the bytes actually read. */
uint32_t ReadArchive(ArchiveReader *reader, void *buffer, uint32_t count);
/* True when the SizeStamp can be read and equals the file's size, or when
 * a certificate table appended by signing accounts for the difference. */
bool SizeStampMatches(ArchiveReader *reader);
/* Reads the local header at the current position and makes it the current
 * header, with that position as its start, accepted or not; true when its
 * signature is a local header's. */
bool ReadLocalHeader(ArchiveReader *reader);
/* Moves past the current header's name and extra field, to its data. */
bool SeekEntryData(ArchiveReader *reader);
Text NameFromBuffer(const char *bytes, uint16_t length);
/* The name, not yet checked as UTF-8, that a Unicode path field (0x7075)
 * of the extra field gives the raw name: the first of version 1 whose
 * CRC-32 is the raw name's, its length in *length; null when there is
 * none. */
const char *UnicodePathName(const uint8_t *extra, int extraLength, const char *raw, int rawLength, int *length);
/* The entry's name in UTF-8, from its raw bytes and the first bytes of its
 * local extra field: with the UTF-8 flag (bit 11), the raw bytes; else,
 * from a Unicode path field (0x7075) that matches the raw name; else the
 * raw bytes up to a NUL, in the machine's code page.  Empty when it cannot
 * be read: not UTF-8 where UTF-8 is promised (overlong, a surrogate, a
 * NUL), or longer than NameBufferSize UTF-16 units. */
Text DecodeEntryName(const LocalHeaderRecord &header, const char *raw, int rawLength, const uint8_t *extra,
                     int extraLength);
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
/* Stored (0) and deflated (8): the methods the extractor decodes. */
bool EntryMethodSupported(uint16_t method);

/* How the handling of one entry ends: go on with the next header, leave the
 * walk (the pass's closing checks run), or end the pass at once. */
enum PassOutcome { OutcomeNext, OutcomeFinish, OutcomeAbandon };
/* How a walk ended: on the central directory (complete), by its body
 * (finished, abandoned), on an empty or over-long name (bad name: the name
 * message), on a compression method the installer cannot decode (bad
 * method), when memory ran out, or on damage (the reader's damage says
 * which). */
enum WalkEnd { WalkComplete, WalkFinished, WalkAbandoned, WalkBadName, WalkBadMethod, WalkNoMemory, WalkDamaged };
/* Called with the entry's header current (reader->header), the reader's
 * position at its data, and the entry's index in the walk (from 0). */
typedef PassOutcome (*EntryBody)(void *context, const Text &entryName, int32_t index);

/* Walks the local headers from the reader's position (its archiveStart
 * after the stamp check and a seek), handing each entry to body.  The
 * header, name and method checks live here, not in the passes, so that
 * every walk over an installer (the packer's --list and --test included)
 * meets damage where the installer meets it. */
WalkEnd WalkArchive(ArchiveReader *reader, EntryBody body, void *context);

#endif
