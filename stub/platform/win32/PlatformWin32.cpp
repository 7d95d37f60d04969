/* PlatformWin32: the file, folder, registry and program calls of the
 * platform layer over kernel32 and advapi32, and the conversions between
 * the program's UTF-8 and the UTF-16 of the wide calls (WideText.h).
 *
 * Each routine is one Win32 call with the parameters the logic was designed
 * around, its W form, so that a name in any script reaches the file system
 * as it was written; results are handed back as they come, failures as the
 * layer's neutral values (NoFile, 0, -1, false, an empty text). */
#include <windows.h>

#include <string.h>

#include "../Platform.h"
#include "WideText.h"

/* An empty path fails in every call it is handed to, as a missing file
 * would: the callers need no branch of their own for a name that cannot
 * be a Windows path.  The conversion may have written part of the buffer
 * before it failed. */
const WCHAR *WidePath(const char *path, WCHAR *wide)
{
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, WidePathUnits) == 0)
        wide[0] = 0;
    return wide;
}

/* A byte never makes more than one unit (four make two), so the copy
 * needs no count first.  The NUL is written here, not converted: Wine's
 * converter takes a NUL right after a cut sequence ("\xE9" ending a
 * Windows-1252 text) into the U+FFFD it makes, and the copy would run on. */
WCHAR *WideCopy(const char *text)
{
    int n = (int)strlen(text);
    WCHAR *wide = (WCHAR *)PlatformAllocate(((uint32_t)n + 1) * sizeof(WCHAR));
    if (wide != NULL)
        wide[n > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, n, wide, n) : 0] = 0;
    return wide;
}

/* Without WC_ERR_INVALID_CHARS, which older systems refuse: a lone
 * surrogate from the file system becomes U+FFFD, and the path then names
 * nothing, as it should. */
int Utf8FromWide(const WCHAR *wide, int units, char *buffer, int size)
{
    /* A size of 0 would ask for the length instead of converting. */
    int length = units > 0 && size > 1 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, buffer, size - 1, NULL, NULL) : 0;
    buffer[length] = 0;
    return length;
}

static FileHandle OpenWin32File(const char *path, DWORD access, DWORD sharing, DWORD disposition)
{
    WCHAR wide[WidePathUnits];
    return (FileHandle)CreateFileW(WidePath(path, wide), access, sharing, NULL, disposition, FILE_ATTRIBUTE_NORMAL,
                                   NULL);
}

FileHandle PlatformOpenRead(const char *path)
{
    return OpenWin32File(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

FileHandle PlatformCreateWrite(const char *path)
{
    return OpenWin32File(path, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS);
}

/* CreateFileW opens a device or a pipe by its name as readily as a file;
 * only the opened handle tells them apart. */
FileHandle PlatformOpenRegular(const char *path, bool append)
{
    FileHandle f =
        append ? OpenWin32File(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS) : PlatformOpenRead(path);
    if (f != NoFile && GetFileType((HANDLE)f) != FILE_TYPE_DISK) {
        PlatformClose(f);
        f = NoFile;
    }
    return f;
}

FileHandle PlatformCreateNew(const char *path)
{
    return OpenWin32File(path, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_NEW);
}

/* A read of nothing (an entry's empty extra field) is answered here: it
 * would cost a call into the system for each entry of each pass. */
uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count)
{
    DWORD got = 0;
    if (count == 0)
        return 0;
    if (!ReadFile((HANDLE)f, buffer, count, &got, NULL))
        return 0;
    return got;
}

uint32_t PlatformWrite(FileHandle f, const void *buffer, uint32_t count)
{
    DWORD put = 0;
    if (!WriteFile((HANDLE)f, buffer, count, &put, NULL))
        return 0;
    return put;
}

PlatformFailure PlatformLastFailure()
{
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FailureDiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return FailureAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FailureNameTaken;
    default: return FailureOther;
    }
}

bool PlatformSeek(FileHandle f, uint32_t offset)
{
    /* Without a high part the distance is signed and positions from 2 GiB
     * on would be refused as negative; with one (zero) the low part counts
     * unsigned.  0xFFFFFFFF is also a valid low part, so only the error
     * code tells a failure; clear it first so that an older error is not
     * taken for one. */
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD position = SetFilePointer((HANDLE)f, (LONG)offset, &high, FILE_BEGIN);
    return position != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

uint64_t PlatformFileSize(FileHandle f)
{
    DWORD high = 0;
    DWORD low = GetFileSize((HANDLE)f, &high);
    return ((uint64_t)high << 32) | low;
}

bool PlatformClose(FileHandle f)
{
    return CloseHandle((HANDLE)f) != 0;
}

/* MoveFileExW rather than ReplaceFileW: it also serves a target that does
 * not exist yet (ReplaceFileW then fails, and a second path would be
 * needed), it is one rename inside the target's folder, which Windows and
 * Wine carry out as one step, and it refuses a read-only target instead of
 * replacing it.  ReplaceFileW's extra work (keeping the old file's
 * attributes and security) is nothing the installer wants: it writes files
 * with normal attributes. */
bool PlatformReplaceFile(const char *from, const char *to)
{
    WCHAR wideFrom[WidePathUnits], wideTo[WidePathUnits];
    return MoveFileExW(WidePath(from, wideFrom), WidePath(to, wideTo), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PlatformDeleteFile(const char *path)
{
    WCHAR wide[WidePathUnits];
    return DeleteFileW(WidePath(path, wide)) != 0;
}

void *PlatformAllocate(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void PlatformRelease(void *p)
{
    if (p != NULL)
        HeapFree(GetProcessHeap(), 0, p);
}

bool PlatformHandleIdentity(FileHandle f, FileKey *identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle((HANDLE)f, &info))
        return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->indexHigh = info.nFileIndexHigh;
    identity->indexLow = info.nFileIndexLow;
    return true;
}

/* Opened for no access, only to ask which file it is: sharing everything,
 * so a file open elsewhere still answers. */
bool PlatformFileIdentity(const char *path, FileKey *identity)
{
    FileHandle f = OpenWin32File(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (f == NoFile)
        return false;
    bool known = PlatformHandleIdentity(f, identity);
    CloseHandle((HANDLE)f);
    return known;
}

/* As long as the logic's longest text: 2,047 bytes make as many units at
 * most. */
enum { NameUnits = 2048 };

static int WideName(const char *p, int n, WCHAR *wide)
{
    return n > 0 && n < NameUnits ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p, n, wide, NameUnits) : 0;
}

/* Windows' own upper-case table, the one file names are compared by, rather
 * than a copy of it in the image.  A name that is empty, or not UTF-8 (no
 * entry's name or command is: the walk and the licence reader convert or
 * refuse them), matches nothing. */
bool PlatformSameFileName(const char *pa, int a, const char *pb, int b)
{
    WCHAR wideA[NameUnits], wideB[NameUnits];
    int unitsA = WideName(pa, a, wideA), unitsB = WideName(pb, b, wideB);
    return unitsA != 0 && unitsB != 0 && CompareStringOrdinal(wideA, unitsA, wideB, unitsB, TRUE) == CSTR_EQUAL;
}

bool PlatformFindFirst(const char *pattern)
{
    WCHAR wide[WidePathUnits];
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WidePath(pattern, wide), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool PlatformCreateFolder(const char *path)
{
    WCHAR wide[WidePathUnits];
    return CreateDirectoryW(WidePath(path, wide), NULL) != 0;
}

/* The Get*W calls return the length they would need when the buffer is too
 * small and leave it unwritten; the logic then gets an empty text, as it
 * does when the UTF-8 does not fit its buffer. */
static void KeepIfFitted(DWORD length, const WCHAR *wide, char *buffer, int size)
{
    Utf8FromWide(wide, length < WidePathUnits ? (int)length : 0, buffer, size);
}

void PlatformTempFolder(char *buffer, int size)
{
    WCHAR wide[WidePathUnits];
    KeepIfFitted(GetTempPathW(WidePathUnits, wide), wide, buffer, size);
}

void PlatformCurrentFolder(char *buffer, int size)
{
    WCHAR wide[WidePathUnits];
    KeepIfFitted(GetCurrentDirectoryW(WidePathUnits, wide), wide, buffer, size);
}

bool PlatformSetCurrentFolder(const char *path)
{
    WCHAR wide[WidePathUnits];
    return SetCurrentDirectoryW(WidePath(path, wide)) != 0;
}

void PlatformSystemFolder(char *buffer, int size)
{
    WCHAR wide[WidePathUnits];
    KeepIfFitted(GetSystemDirectoryW(wide, WidePathUnits), wide, buffer, size);
}

/* A name cut to the buffer comes back as long as the buffer (XP leaves it
 * without its NUL), and counts as not fitted: the cut path names another
 * file, if any. */
void PlatformOwnPath(char *buffer, int size)
{
    WCHAR wide[WidePathUnits];
    KeepIfFitted(GetModuleFileNameW(NULL, wide, WidePathUnits), wide, buffer, size);
}

void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size)
{
    /* Read access only: asking for more fails for a standard user under
     * HKEY_LOCAL_MACHINE, and creating a missing key would leave a trace.
     * The value's bytes are UTF-16; a value stored without its NUL gets
     * one, and one too long for a path is taken as missing. */
    buffer[0] = 0;
    WCHAR wideKey[WidePathUnits], wide[WidePathUnits];
    HKEY opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WidePath(key, wideKey), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return;
    DWORD length = (WidePathUnits - 1) * sizeof(WCHAR);
    if (RegQueryValueExW(opened, WidePath(value, wideKey), NULL, NULL, (BYTE *)wide, &length) == ERROR_SUCCESS) {
        int units = (int)(length / sizeof(WCHAR));
        units -= units > 0 && wide[units - 1] == 0;
        Utf8FromWide(wide, units, buffer, size);
    }
    RegCloseKey(opened);
}

/* Through UTF-16, since only the system knows the machine's code page; the
 * wide text goes on the heap, as a licence's takes up to twice the bytes
 * it came in. */
int PlatformAnsiToUtf8(const char *bytes, int n, char *out, int size)
{
    int length = -1;
    int units = n > 0 ? MultiByteToWideChar(CP_ACP, 0, bytes, n, NULL, 0) : 0;
    WCHAR *wide = (WCHAR *)PlatformAllocate((uint32_t)units * sizeof(WCHAR) + sizeof(WCHAR));
    if (wide != NULL) {
        MultiByteToWideChar(CP_ACP, 0, bytes, n, wide, units);
        /* Every unit makes at least one byte: none means no room. */
        length = Utf8FromWide(wide, units, out, size);
        if (length == 0 && units > 0)
            length = -1;
        PlatformRelease(wide);
    }
    return length;
}

/* WidePath refuses what is not UTF-8.  Without a best fit: a letter the
 * code page lacks is refused rather than taken for another ("\xC5\x82"
 * is not "l").  A system whose code page is UTF-8 refuses these flags:
 * the text then stays as it is, as the prompt delivers UTF-8 there too. */
int PlatformUtf8ToAnsi(const char *text, char *out, int size)
{
    WCHAR wide[WidePathUnits];
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, WidePath(text, wide), -1, out, size, NULL, &lost);
    return lost ? -1 : length > 0 ? length - 1 : 0;
}

/* CreateProcessW as WinExec calls it: the program found in the command
 * line itself, shown normally, not waited for.  It may write into the
 * command line, so it gets a copy. */
void PlatformStartProgram(const char *commandLine)
{
    WCHAR *line = WideCopy(commandLine);
    if (line == NULL)
        return;
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION started;
    if (CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    PlatformRelease(line);
}
