/* PosixMemoryFs: the file system in memory that the damage sweeps, the
 * fuzz targets and the resource bounds run on (see PosixHost.h). */
#ifndef SFX_POSIX_MEMORY_FS_H
#define SFX_POSIX_MEMORY_FS_H

#include <stdint.h>

#include <string>

#include "PosixHandles.h"
#include "PosixPaths.h"

bool MemoryModeOn();
/* Spells the components that exist as they were made (NTFS keeps the case
 * a name was created with and finds it under any case). */
void SpellMemoryPath(WindowsPath &path);
bool MemoryPathExists(const WindowsPath &path);
bool MemoryPathIsFolder(const WindowsPath &path);
/* The file's bytes stand for it: a file keeps them when it is moved. */
bool MemoryFileIdentity(const WindowsPath &path, FileKey *identity);
bool MemoryHandleIdentity(const HostFile &file, FileKey *identity);
/* FindFirstFile over the folder's listing: the folded pattern against
 * every name in it ('.' always in it). */
bool MemoryFolderHasMatch(const WindowsPath &folder, const std::string &pattern);

FileHandle MemoryOpenRead(const WindowsPath &path);
FileHandle MemoryCreateWrite(const WindowsPath &path);
/* An existing file kept, its handle placed at its end; or a new file. */
FileHandle MemoryOpenAppend(const WindowsPath &path);
bool MemoryCreateFolder(const WindowsPath &path);
/* A new empty file at path, which must not exist in any case: 1 made, 0
 * the name is taken, -1 it cannot be made. */
int MemoryCreateNewFile(const WindowsPath &path);
bool MemoryReplaceFile(const WindowsPath &from, const WindowsPath &to);
bool MemoryDeleteFile(const WindowsPath &path);
uint32_t MemoryRead(HostFile &file, void *buffer, uint32_t count);
uint32_t MemoryWrite(HostFile &file, const void *buffer, uint32_t count);
uint64_t MemoryFileSize(const HostFile &file);

void ResetMemoryFs();

#endif
