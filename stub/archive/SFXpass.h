/* SFXpass: the ArchivePass in its two modes (listing, then installing), the
 * "&Installer" command that drives the second, and the path rules that turn
 * an entry name into the file it is written to. */
#ifndef SFX_PASS_H
#define SFX_PASS_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum { PathBufferSize = 256 };

extern char PathBuffer[PathBufferSize];
extern int32_t CurrentItemIndex;
extern bool LicenseShown;
extern bool ArchiveDamaged;

/* How the handling of one entry ends: go on with the next header, leave the
 * walk (the pass's closing checks run), or end the pass at once. */
enum PassOutcome { OutcomeNext, OutcomeFinish, OutcomeAbandon };
/* How a walk ended: on the central directory (complete), by its body
 * (finished, abandoned), on an empty or over-long name (bad name: the name
 * message), or on damage (a header past the file, a position that holds
 * neither a header nor the central directory, or a central directory whose
 * end record says the walk jumped over entries). */
enum WalkEnd { WalkComplete, WalkFinished, WalkAbandoned, WalkBadName, WalkDamaged };
/* Called with the current LocalHeader, the file position at the entry's
 * data (LastSeekPosition) and CurrentItemIndex counting from 0. */
typedef PassOutcome (*EntryBody)(DialogRef dialog, const Text &entryName);

/* Sets ArchiveStartOffset and the signature every walk looks for; the
 * stamp check (SizeStampMatches) and the walk come after. */
void PrepareArchiveWalk();
/* Walks the local headers from the current position (ArchiveStartOffset
 * after a seek), handing each entry to body. */
WalkEnd WalkArchive(DialogRef dialog, EntryBody body);
void ArchivePass(DialogRef dialog, bool listing);
/* The installer takes as its licence the first entry whose file name part
 * begins "!!licen", in any letter case. */
bool IsLicenseName(const Text &entryName);
void InstallerCommand(DialogRef dialog);
bool EnsureTargetDirectory(const Text &targetPath);
/* The remap rules: may cut or prefix name, and may set targetPath. */
void ApplyRemapRules(Text &name, Text &targetPath);

#endif
