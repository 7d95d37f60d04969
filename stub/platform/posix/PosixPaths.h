/* PosixPaths: how the POSIX platform reads a Windows path.  The drive map
 * and the current folder live here; the file systems (real files, memory)
 * take the drive and the folded components from here and look the names
 * up themselves, so that both read a path the same way. */
#ifndef SFX_POSIX_PATHS_H
#define SFX_POSIX_PATHS_H

#include <string>
#include <vector>

/* A Windows path once '/', ".", "..", trailing dots and spaces and the
 * current folder have been dealt with: a drive letter (upper case) and the
 * names below its root, spelled as the caller gave them. */
struct WindowsPath {
    char drive = 'C';
    std::vector<std::string> components;
};

/* False for a path that cannot open: UNC, a character no Windows name may
 * hold, an unmapped drive, MAX_PATH (260) bytes or more. */
bool ParseOnDrive(const std::string &windowsPath, WindowsPath &path);
/* "C:\" for a drive root, "C:\a\b" below it. */
std::string WindowsPathText(const WindowsPath &path);
/* The host folder a mapped drive stands for, and whether it is written. */
const std::string &DriveFolder(char drive);
/* Its real location (no link in it), found once per mapping; empty while
 * the folder does not exist. */
const std::string &DriveRealFolder(char drive);
bool IsReadOnlyDrive(char drive);

/* A name as NTFS compares it: its letters (NameCase.h) in upper case. */
std::string FoldedName(const std::string &name);
/* Windows wildcards ('*' any run, '?' one character) over folded names. */
bool WildcardMatches(const std::string &pattern, const std::string &name);

const std::string &CurrentFolderText();
void SetCurrentFolderText(const std::string &windowsPath);

void MapDrive(char letter, const std::string &hostFolder, bool readOnly);
void ResetPaths();

#endif
