/* SFXpass: the ArchivePass in its two modes (listing, then installing), the
 * "&Installer" command that drives the second, the password step, and the
 * path rules that turn an entry name into the file it is written to.
 *
 * It owns what one installation decides: the destination, the overwrite
 * policy, the password last typed, the post-install command and its /AFF=
 * value, and what the listing found. */
#ifndef SFX_PASS_H
#define SFX_PASS_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum { PathBufferSize = 256 };

/* A fresh installation: nothing decided, nothing listed yet. */
void StartInstallation();
/* The remap rules are off in the stub; a host may turn them on.  Kept
 * across StartInstallation. */
void SetRemapMode(bool on);

/* How the handling of one entry ends: go on with the next header, leave the
 * walk (the pass's closing checks run), or end the pass at once. */
enum PassOutcome { OutcomeNext, OutcomeFinish, OutcomeAbandon };
/* How a walk ended: on the central directory (complete), by its body
 * (finished, abandoned), on an empty or over-long name (bad name: the name
 * message), on a compression method the installer cannot decode (bad
 * method), when memory ran out, or on damage (a header past the file, a
 * position that holds neither a header nor the central directory, or a
 * central directory whose end record says the walk jumped over entries). */
enum WalkEnd { WalkComplete, WalkFinished, WalkAbandoned, WalkBadName, WalkBadMethod, WalkNoMemory, WalkDamaged };
/* Called with the entry's header current (CurrentHeader) and the archive's
 * position at its data. */
typedef PassOutcome (*EntryBody)(DialogRef dialog, const Text &entryName);

/* Walks the local headers from the archive's position (ArchiveStartOffset
 * after the stamp check and a seek), handing each entry to body. */
WalkEnd WalkArchive(DialogRef dialog, EntryBody body);
/* The installer takes as its licence the first entry whose file name part
 * begins "!!licen", in any letter case. */
bool IsLicenseName(const Text &entryName);

/* How a pass ended, which decides whether the post-install program may
 * start. */
enum InstallOutcome {
    InstallComplete, /* every entry was walked (some may have failed their check) */
    InstallCut,      /* a folder could not be made: the entries after it were not walked */
    InstallFailed    /* damaged archive, refused password, unreadable header, no memory */
};
InstallOutcome ArchivePass(DialogRef dialog, bool listing);
/* Takes the destination from the path field (the current folder when it is
 * empty), runs the install pass, then starts the post-install program when
 * the installation allows it. */
void InstallerCommand(DialogRef dialog);

/* What the installation did, for hosts that check it afterwards. */
const char *InstallDestination(); /* empty until "Installer" was pressed */
bool ArchiveDamaged();            /* the listing found the archive damaged */
const Text &StoredPassword();     /* the text of the last PASSWD prompt */

#endif
