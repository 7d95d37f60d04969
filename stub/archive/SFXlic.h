/* SFXlic: the licence file shown in the main dialog, its directive line, and
 * the post-install command that the directive names. */
#ifndef SFX_LIC_H
#define SFX_LIC_H

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum { LicenseReadLimit = 20000 };

extern Text PostInstallCommand;
extern Text AffValue;

/* How the install pass ended, for the post-install program. */
enum InstallOutcome {
    InstallComplete, /* every entry was walked (some may have failed their check) */
    InstallCut,      /* a folder could not be made: the entries after it were not walked */
    InstallFailed    /* damaged archive, refused password, unreadable header: nothing may start */
};

void ReadLicenseFile(const Text &path, DialogRef dialog);
/* For every entry the install pass meets, safe name or not, before its
 * path rules: an entry that bears the program's name makes the program one
 * of the archive's files, never to be looked for elsewhere. */
void NotePostInstallCandidate(const Text &entryName);
/* True when the command was resolved on this entry: it is the program's,
 * and PostInstallProgramWritten must then be told how it ended. */
bool ResolvePostInstallCommand(const Text &targetPath);
/* verified: written and verified in this run, or kept by the user. */
void PostInstallProgramWritten(bool verified);
void RunPostInstallCommand(const char *folder, InstallOutcome outcome);
/* As at program start (hosts that run several installations). */
void ResetPostInstallState();

#endif
