/* SFXpass: the ArchivePass in its two modes (listing, then installing), the
 * "&Installer" command that drives the second, and the path rules that turn
 * an entry name into the file it is written to. */
#ifndef SFX_PASS_H
#define SFX_PASS_H

#include <stdint.h>

#include "../platform/Platform.h"
#include "../support/SFXtext.h"
#include "SFXlic.h"

enum { PathBufferSize = 256 };

extern char PathBuffer[PathBufferSize];
extern int32_t CurrentItemIndex;
extern bool LicenseShown;
extern bool ArchiveDamaged;

/* How the pass ended; in the listing pass only InstallFailed (a header
 * fault, or no memory) matters. */
InstallOutcome ArchivePass(DialogRef dialog, bool listing);
void InstallerCommand(DialogRef dialog);
bool EnsureTargetDirectory(const Text &targetPath);
/* As at program start (hosts that run several installations). */
void ResetPassState();
/* The remap rules: may cut or prefix name, and may set targetPath. */
void ApplyRemapRules(Text &name, Text &targetPath);

#endif
