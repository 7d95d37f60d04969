/* PosixRealFiles: the platform's files on the host's own file system,
 * under the folders the drives are mapped to. */
#ifndef SFX_POSIX_REAL_FILES_H
#define SFX_POSIX_REAL_FILES_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "PosixHandles.h"
#include "PosixPaths.h"

/* The host path of a Windows path, each existing name found whatever its
 * case and spelled as it exists in *path; false when the path leads out of
 * its drive's folder through a symbolic link.  *found: what the path names
 * (links inside followed), st_mode 0 when it does not exist.  With
 * followLast false a last name that is a link stays the link (the calls
 * that replace or remove a name act on the link itself). */
bool RealHostPath(WindowsPath &path, std::string &host, struct stat *found = nullptr, bool followLast = true);
bool RealPathExists(WindowsPath path);
bool RealPathIsFolder(WindowsPath path);
bool RealFolderHasMatch(WindowsPath folder, const std::string &pattern);
/* The device and inode of the file path leads to; false for none, or a folder. */
bool RealFileIdentity(WindowsPath path, FileKey *identity);
bool RealHandleIdentity(const HostFile &file, FileKey *identity);

FileHandle RealOpenRead(WindowsPath path);
FileHandle RealCreateWrite(const WindowsPath &path);
/* PlatformOpenRegular on a real file: a regular file or nothing. */
FileHandle RealOpenRegular(WindowsPath path, bool append);
bool RealCreateFolder(WindowsPath path);
/* A new empty file at path, which must not exist in any case, open for
 * writing; NoFile with taken set when the name is taken, clear when it
 * cannot be made. */
FileHandle RealCreateNew(WindowsPath path, bool &taken);
/* openElsewhere: whether the file at a path is open through another
 * handle, which Windows would not replace; asked only when the target
 * exists. */
bool RealReplaceFile(WindowsPath from, WindowsPath to, bool (*openElsewhere)(const WindowsPath &));
bool RealDeleteFile(WindowsPath path);
uint32_t RealRead(HostFile &file, void *buffer, uint32_t count);
uint32_t RealWrite(HostFile &file, const void *buffer, uint32_t count);
bool RealSeek(HostFile &file, uint32_t offset);
uint64_t RealFileSize(const HostFile &file);
bool RealClose(HostFile &file);
void ResetRealFiles();

#endif
