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
/* The command read as the system reads a command line: its program is a
 * quoted token (up to the next '"') or runs up to the first blank, and
 * gets ".exe" when its name has no extension; the arguments are the rest
 * of command, from the byte after the program, unchanged.  False when the program is
 * not a bare, valid file name (empty, with a folder or drive, a device):
 * such a program is looked up nowhere, so nothing will be started. */
bool PostInstallProgram(const Text &command, Text &program, const char *&arguments);
/* How the file at targetPath (an entry name or a path, either separator)
 * stands to command, its file name compared as the file system compares
 * names: the command is exactly that name (started with /INIT /SELF=
 * /AFF= added), or its program is (started with the command's own
 * arguments), or neither.  Never an empty command.  program and arguments
 * are PostInstallProgram's. */
enum ProgramMatch { MatchNone, MatchWholeName, MatchProgramName };
ProgramMatch MatchPostInstallProgram(const Text &command, const Text &targetPath, Text &program,
                                     const char *&arguments);
enum ResolveResult { NotTheProgram, ProgramResolved, ProgramLineTooLong };
/* When targetPath is the program that command names, turns command into
 * the full command line that starts it; at most once.  ProgramLineTooLong:
 * the line would not fit a Text; command is left as it was. */
ResolveResult ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath);
/* A program that is none of the archive's files is looked for in the
 * system folder, then in the Windows folder (the system folder's parent):
 * when found, line (which may be command itself) is its full quoted path
 * followed by the command's arguments. */
ResolveResult SystemFolderCommand(const Text &command, Text &line);
/* Starts command, if any, in folder. */
void RunPostInstallCommand(const Text &command, const char *folder);
/* The box saying that a command too long to hold will not be started. */
void ReportCommandTooLong(const InstallerUi &ui);

#endif
