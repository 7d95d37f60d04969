/* SFXlic: the licence file shown in the main dialog, its directive line, and
 * the post-install command that the directive names. */
#ifndef SFX_LIC_H
#define SFX_LIC_H

#include "../platform/Platform.h"
#include "../support/SFXtext.h"

enum { LicenseReadLimit = 20000 };

extern Text PostInstallCommand;
extern Text AffValue;

void ReadLicenseFile(const Text &path, DialogRef dialog);
/* Whether the directive's program names the file at targetPath: its file
 * name part, in any letter case of A to Z. */
bool IsPostInstallProgram(const Text &targetPath, const Text &program);
void ResolvePostInstallCommand(const Text &targetPath);
void RunPostInstallCommand(const char *folder);

#endif
