/* SFXpath: path and file-system helpers shared by the archive passes. */
#ifndef SFX_PATH_H
#define SFX_PATH_H

#include "SFXtext.h"

/* FolderPattern: "<path>*.*" in a 255-byte buffer, so a folder path given
 * with a final '\' may be at most 251 bytes. */
enum { FolderPatternSize = 255 };

Text LowerAscii(const Text &t);
Text DirectoryPart(const Text &path);
Text FileNamePart(const Text &path);
Text StripTrailingBackslash(const Text &t);
Text SlashesToBackslashes(const Text &t);
char *SlashesToBackslashesInPlace(char *p);
bool PathExists(char *p);
void CreatePathDirectories(const Text &path);

/* True when an entry name, with its separators already turned into '\',
 * stays below the folder it is joined to: not absolute, no ':' (drive or
 * alternate stream) and no '..' component as Windows opens it (trailing dots
 * and spaces of a component are dropped, so '.. ' and '...' count too). */
bool IsSafeEntryName(const Text &name);

#endif
