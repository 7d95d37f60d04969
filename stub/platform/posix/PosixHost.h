/* PosixHost: how a host program (the headless front end, tests, benchmarks,
 * fuzzers, the packer's checks) sets up the POSIX platform layer and reads
 * what a run did to the files.
 *
 * The logic sees Windows paths.  Each drive letter stands for a host folder;
 * a path is resolved component by component as Windows would ('\' and '/'
 * both separate, "." and ".." are folded, a component's trailing dots and
 * spaces are dropped (so ".. " and "..." climb like ".."), ".." never
 * climbs above a drive's root), and names are found whatever their case, as
 * on NTFS.  Nothing is ever touched outside the folders the host gave: a
 * symbolic link that leads out of its drive's folder is not followed.  A
 * path on an unmapped drive, a UNC path, or one of MAX_PATH (260) UTF-16
 * units or more does not open, as with the Win32 calls.
 *
 * The routines are implemented by job: PosixPaths (reading a path),
 * PosixRealFiles, PosixMemoryFs, PosixFiles (the calls and the handles),
 * PosixCounters and PosixMachine (registry, folders, started programs). */
#ifndef SFX_POSIX_HOST_H
#define SFX_POSIX_HOST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../Platform.h"

/* Files and folders. */
void HostResetFiles();
/* A read-only drive is never written (the installer's own folder). */
void HostMapDrive(char letter, const std::string &hostFolder, bool readOnly = false);
/* The host path of real files that a Windows path resolves to; false when
 * it cannot (also when it leads out of its drive through a link). */
bool HostResolve(const std::string &windowsPath, std::string &hostPath);
void HostSetTempFolder(const std::string &windowsPath);
void HostSetCurrentFolder(const std::string &windowsPath);
void HostSetOwnPath(const std::string &windowsPath);
/* The registry value "ProgramFilesDir"; missing when hasValue is false. */
void HostSetProgramFiles(bool hasValue, const std::string &value);
/* What PlatformStartProgram does: hands the command line and the current
 * folder to the host (null: nothing).  Kept across HostResetFiles. */
typedef void (*HostProgramStarter)(const char *commandLine, const char *folder);
void HostSetProgramStarter(HostProgramStarter starter);
/* The run owns the drives: until the next HostResetFiles it keeps what
 * its own lookups found between calls: a folder's listing, read to find a
 * name in another case, and the folders above its entries; and, in a
 * watched folder, which names its own exclusive creates made as files.  Where inotify
 * watches the folders, every change another process makes is taken in at
 * the next call; a listing that cannot be watched is read again when the
 * folder's times say it changed.  The headless runs say so. */
void HostRunOwnsDrives();
/* Until the next HostResetFiles, the exclusive creates make named files,
 * as Windows does, even where the file system could make them without a
 * name (PosixRealFiles.cpp): for the tests of what another process can do
 * at a temporary file's name. */
void HostNameCreatedFiles();
/* Every write after this many bytes in all comes back short (a full disk);
 * a negative limit means no limit. */
void HostSetWriteLimit(int64_t bytes);
/* The stand-in for the Windows system folder (a Windows path without a
 * final backslash); "Y:\\System32" by default, on a drive that is mapped
 * only when a host gives it a folder. */
void HostSetSystemFolder(const std::string &windowsPath);

/* Fault injection: the nth call (counted from 1 since the last reset) of a
 * kind fails as the system would let it fail: a write that writes nothing,
 * a file that cannot be created, a rename that leaves
 * both files, a close that reports an error (the handle is closed all the
 * same), an allocation that gets no memory.  0 turns it off. */
enum HostCallKind { HostCallWrite, HostCallCreate, HostCallRename, HostCallClose, HostCallAllocate, HostCallKinds };
void HostFailCall(HostCallKind kind, uint64_t nth);
/* What PlatformLastFailure says after an injected write failure (by
 * default another error; a write limit reads as a full disk). */
void HostInjectedWriteFailure(PlatformFailure failure);
/* How many calls of a kind the run made since the last reset. */
uint64_t HostCallCount(HostCallKind kind);

/* Read handles over memory, and a write handle whose bytes land in *sink
 * (or nowhere when sink is null); for benchmarks and fuzzing. */
FileHandle HostOpenMemory(const uint8_t *data, size_t size);
FileHandle HostCreateMemorySink(std::vector<uint8_t> *sink);

/* The resolved form of a Windows path that opens ("C:\" for a drive root,
 * "C:\a\b" below it): what the path names once '/', ".", "..", trailing
 * dots and spaces and the current folder have been dealt with, the names
 * that exist spelled as they exist. */
bool HostResolveWindows(const std::string &windowsPath, std::string &resolved);

/* The memory file system: the drives mapped as usual (their host folders
 * are then only names), but files and folders live in a map keyed by the
 * resolved Windows path.  Off by default; HostResetFiles turns it off and
 * empties it.  Drive roots always exist. */
void HostUseMemoryFileSystem(bool on);
/* Bytes kept of each written file; past them a file only grows in size and
 * reads as zeros (huge outputs; fuzzing). */
void HostMemoryContentLimit(uint64_t bytes);
/* Host-side set-up; missing folders above are made.  An external file's
 * bytes stay the caller's and must outlive the run; it is read only. */
bool HostMemoryPutFolder(const std::string &windowsPath);
bool HostMemoryPutFile(const std::string &windowsPath, const std::string &bytes);
bool HostMemoryPutExternalFile(const std::string &windowsPath, const uint8_t *bytes, size_t size);
struct HostMemoryItem {
    std::string path; /* resolved Windows path */
    bool folder = false;
    uint64_t size = 0;
    const std::vector<uint8_t> *bytes = nullptr; /* null when not kept; valid until the next reset */
};
std::vector<HostMemoryItem> HostMemoryItems();

/* What the run asked of the file system since the last reset: calls of
 * every kind, and the bytes offered to writes (also those a full disk
 * refused). */
struct HostCounters {
    uint64_t calls = 0;
    uint64_t bytesOffered = 0;
};
HostCounters HostRunCounters();
/* Handles not closed yet. */
int HostOpenFileCount();
/* More calls than this in one run abort the process (0: no limit). */
void HostSetCallLimit(uint64_t calls);

#endif
