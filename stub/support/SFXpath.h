/* SFXpath: path and file-system helpers shared by the archive passes. */
#ifndef SFX_PATH_H
#define SFX_PATH_H

#include "../platform/Platform.h"
#include "SFXtext.h"

/* A folder's listing is searched with "folder\*": every folder whose files
 * fit in a path (a name after its '\') fits with the '*'. */
enum { FolderPatternSize = PlatformPathSize };

Text LowerAscii(const Text &t);
/* Whether two names (UTF-8) are one file's name to the file system: equal
 * but for letter case, as the platform compares them. */
bool SameFileName(const Text &a, const Text &b);
/* The longest file name Windows makes, in UTF-16 units: FileNamePart
 * keeps at most that many. */
enum { LongestFileName = 255 };
/* How many of the n bytes of UTF-8 at p hold at most units UTF-16 units,
 * ending where a character ends. */
int BytesWithinUnits(const char *p, int n, int units);
Text DirectoryPart(const Text &path);
Text FileNamePart(const Text &path);
Text StripTrailingBackslash(const Text &t);
Text SlashesToBackslashes(const Text &t);
/* Whether p names something that exists: with a final '\', a folder (its
 * listing is searched); else the file or folder itself, '/' taken as '\'. */
bool PathExists(const char *p);
void CreatePathDirectories(const Text &path);

/* True when an entry name, with its separators already turned into '\',
 * stays below the folder it is joined to and is written under the name it
 * shows: not absolute, no ':' (drive or alternate stream), no component that
 * ends in a dot or a space (Windows drops those, which makes '.. ' and '...'
 * climb like '..'), no reserved device name (CON, NUL, COM1...), and none of the characters
 * Windows refuses in a name. */
bool IsSafeEntryName(const Text &name);
/* The same rule, telling a name that would leave the folder (absolute, a
 * drive or stream ':', a climbing component) from one that stays but that
 * Windows cannot hold as shown (a device, a trailing dot or space, one of
 * ? * < > " | or a control character). */
enum EntryNameVerdict { NameSafe, NameOutsideFolder, NameInvalid };
EntryNameVerdict JudgeEntryName(const Text &name);

#endif
