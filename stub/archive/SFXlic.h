/* SFXlic: the licence file shown in the main dialog, its directive line, and
 * the post-install command that the directive names.  The command and its
 * /AFF= value belong to the installation; these routines fill and use the
 * caller's. */
#ifndef SFX_LIC_H
#define SFX_LIC_H

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum { LicenseReadLimit = 20000 };

/* Shows the licence at path and reads its directive line into command and
 * aff (each left as it was unless the directive sets it). */
void ReadLicenseFile(const Text &path, DialogRef dialog, Text &command, Text &aff);
/* When targetPath is the program that command names, turns command into
 * the full command line that starts it; at most once. */
void ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath);
/* Starts command, if any, in folder. */
void RunPostInstallCommand(const Text &command, const char *folder);

#endif
