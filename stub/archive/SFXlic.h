/* SFXlic: the licence file shown in the main dialog, its directive line, and
 * the post-install command that the directive names.  The command and its
 * /AFF= value belong to the installation; these routines fill and use the
 * caller's. */
#ifndef SFX_LIC_H
#define SFX_LIC_H

#include "../platform/Platform.h"
#include "../support/SFXtext.h"
#include "../support/SFXui.h"

enum { LicenseReadLimit = 20000 };

/* Shows the licence at path and reads its directive line into command and
 * aff (each left as it was unless the directive sets it).  False when a
 * value of the directive is too long for a Text: it is then refused (left
 * empty), never cut, and nothing may be started. */
bool ReadLicenseFile(const Text &path, const InstallerUi &ui, Text &command, Text &aff);
/* Whether the directive's program names the file at targetPath (an entry
 * name or a path, either separator): its file name part, in any letter
 * case of A to Z.  Never for an empty program. */
bool IsPostInstallProgram(const Text &targetPath, const Text &program);
/* The same question asked from the command's side, before it is resolved. */
bool NamesPostInstallProgram(const Text &command, const Text &entryName);
enum ResolveResult { NotTheProgram, ProgramResolved, ProgramLineTooLong };
/* When targetPath is the program that command names, turns command into
 * the full command line that starts it; at most once.  ProgramLineTooLong:
 * the line would not fit a Text; command is left as it was. */
ResolveResult ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath);
/* A program that is none of the archive's files is looked for in the
 * system folder only: when command is a bare, valid file name found there,
 * line is its full quoted path. */
bool SystemFolderCommand(const Text &command, Text &line);
/* Starts command, if any, in folder. */
void RunPostInstallCommand(const Text &command, const char *folder);
/* The box saying that a command too long to hold will not be started. */
void ReportCommandTooLong(const InstallerUi &ui);

#endif
