/* Platform: the narrow layer between the installer's logic and the system.
 *
 * The logic (walk, extractor, Inflater, decryption, passes, path helpers,
 * dialog state) calls only these routines, and only downward: what it
 * shows the user goes through the InstallerUi its front end hands it
 * (support/SFXui.h).  Three implementations exist: Win32 for the real
 * stub (platform/win32); POSIX for the headless front end, tests,
 * benchmarks and fuzzing (platform/posix); and the packer's, which reads
 * host files in pieces and installs nothing (tools/pack/ToolPlatform.cpp).
 * One is chosen at link time, so a call costs no more than a plain
 * function call.
 *
 * Paths handed to the file routines are Windows paths as the logic builds
 * them ('\' or '/' separators, optional drive prefix), NUL-terminated
 * UTF-8 (TextCodes.h), and so are the folders and paths they hand back:
 * an implementation converts at its own edge (the Win32 one to the wide
 * calls), so a name in any script reaches the file system as it was
 * written.  Results mirror the Win32 calls the logic was designed around:
 * failures are reported, never raised. */
#ifndef SFX_PLATFORM_H
#define SFX_PLATFORM_H

#include <stdint.h>

/* Windows' longest path, MAX_PATH less its NUL, in UTF-16 units: the unit
 * its limit counts in (TextCodes.h, Utf16Length). */
enum { PlatformLongestPath = 259 };
/* A buffer for such a path in UTF-8 and its NUL: a unit takes at most
 * three bytes (a character beyond U+FFFF takes four, for two units). */
enum { PlatformPathSize = 3 * (PlatformLongestPath + 1) + 1 };

typedef intptr_t FileHandle;
const FileHandle NoFile = -1; /* INVALID_HANDLE_VALUE */

/* Files. */
FileHandle PlatformOpenRead(const char *path);    /* OPEN_EXISTING, share read */
FileHandle PlatformCreateWrite(const char *path); /* CREATE_ALWAYS, normal attributes */
/* The files the command line names: the password file, read as
 * PlatformOpenRead does, or the log, appended to (OPEN_ALWAYS with
 * append-only access: every write goes to the file's end).  A regular
 * file only: a device, a pipe or a folder is NoFile at once, never waited
 * on. */
FileHandle PlatformOpenRegular(const char *path, bool append);
/* CREATE_NEW: NoFile when the name is taken (PlatformLastFailure then says
 * FailureNameTaken) or the file cannot be made. */
FileHandle PlatformCreateNew(const char *path);
/* Bytes actually read or written; 0 on failure or at the end of the file. */
uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count);
uint32_t PlatformWrite(FileHandle f, const void *buffer, uint32_t count);
/* Absolute seek from the start, anywhere in a file of up to 4 GiB; false
 * on failure. */
bool PlatformSeek(FileHandle f, uint32_t offset);
/* The whole file size (GetFileSize with its high part). */
uint64_t PlatformFileSize(FileHandle f);
bool PlatformClose(FileHandle f);
/* Why the last file call that failed (a write that came back short, a
 * create) failed, as far as the user, or the logic, can act on it. */
enum PlatformFailure { FailureOther, FailureDiskFull, FailureAccessDenied, FailureNameTaken };
PlatformFailure PlatformLastFailure();

/* Moves a written file over its target in one step, replacing a file that
 * is there (MoveFileExW, MOVEFILE_REPLACE_EXISTING); on failure both stay
 * as they were. */
bool PlatformReplaceFile(const char *from, const char *to);
bool PlatformDeleteFile(const char *path);

/* Memory: null when the system has none to give. */
void *PlatformAllocate(uint32_t size);
void PlatformRelease(void *p);

/* Which file a path leads to, as the file system tells files apart: two
 * paths that lead to one file (a name in another case, a short name, a
 * name the code page turned into another) give one identity.  False when
 * the path leads to no file. */
struct FileKey {
    uint32_t volume;
    uint32_t indexHigh;
    uint32_t indexLow;
};
bool PlatformFileIdentity(const char *path, FileKey *identity);
/* The same for the file a handle is open on, without looking a name up;
 * a rename keeps it, on the same volume.  identity is left as it was when
 * the system cannot tell. */
bool PlatformHandleIdentity(FileHandle f, FileKey *identity);
/* Whether two names (UTF-8, a and b bytes) are one file's name to the file
 * system, letter case aside: on Windows as Windows compares names
 * (CompareStringOrdinal, ignoring case), elsewhere by NameCase.h's rule.
 * A name that is not UTF-8 is never equal to another on Windows, and only
 * to its own bytes elsewhere; none reaches it (the walk and the licence
 * reader convert or refuse such names). */
bool PlatformSameFileName(const char *pa, int a, const char *pb, int b);

/* Existence test: a directory search (FindFirstFileW) for pattern, which may
 * hold wildcards; true when anything matches. */
bool PlatformFindFirst(const char *pattern);
bool PlatformCreateFolder(const char *path);
/* Folders as NUL-terminated texts of at most size - 1 bytes. */
void PlatformTempFolder(char *buffer, int size); /* ends in '\' */
void PlatformCurrentFolder(char *buffer, int size);
bool PlatformSetCurrentFolder(const char *path);
/* The system folder (GetSystemDirectoryW), without a final backslash; empty
 * text when it cannot be had. */
void PlatformSystemFolder(char *buffer, int size);
/* The full path of the running installer file. */
void PlatformOwnPath(char *buffer, int size);
/* A value under HKEY_LOCAL_MACHINE, read only; empty text when missing. */
void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size);
/* Converts n bytes of text in the machine's own code page (the ANSI code
 * page, in which ZIP names without the UTF-8 flag and licence files
 * without a byte-order mark are written) to UTF-8 in out, with a NUL: the
 * length written, or -1 when out's size bytes cannot hold it.  A NUL among
 * the n bytes is converted like any other byte. */
int PlatformAnsiToUtf8(const char *bytes, int n, char *out, int size);
/* Converts UTF-8 text (NUL-terminated) to the machine's own code page,
 * in which the password prompt delivers what is typed, into out's size
 * bytes (no character takes more room in a code page than in UTF-8):
 * the length; 0 when the text is not UTF-8 (or empty), or -1 and less
 * when the code page lacks one of its characters. */
int PlatformUtf8ToAnsi(const char *text, char *out, int size);
/* Starts a command line in the current folder without waiting (as WinExec does, shown normally). */
void PlatformStartProgram(const char *commandLine);

#endif
