/* SFXarch: the installer file's layout (its figures are in SFXlayout.h) and
 * the walk over the appended archive's local headers, which the file's
 * reader (SFXreader), the stamp (SFXstamp), the names (SFXname) and the
 * central directory's end records (SFXcentral) serve.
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

#include "SFXcentral.h"
#include "SFXname.h"
#include "SFXreader.h"
#include "SFXstamp.h"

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
