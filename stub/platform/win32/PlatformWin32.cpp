/* PlatformWin32: the file, folder, registry and program calls of the
 * platform layer over kernel32 and advapi32.
 *
 * Each routine is one Win32 call with the parameters the logic was designed
 * around; results are handed back as they come, failures as the layer's
 * neutral values (NoFile, 0, -1, false, an empty text). */
#include <windows.h>

#include "../Platform.h"

static FileHandle OpenWin32File(const char *path, DWORD access, DWORD sharing, DWORD disposition)
{
    return (FileHandle)CreateFileA(path, access, sharing, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

FileHandle PlatformOpenRead(const char *path)
{
    return OpenWin32File(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

FileHandle PlatformCreateWrite(const char *path)
{
    return OpenWin32File(path, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS);
}

FileHandle PlatformOpenAppend(const char *path)
{
    return OpenWin32File(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
}

FileHandle PlatformCreateNew(const char *path)
{
    return OpenWin32File(path, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_NEW);
}

uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count)
{
    DWORD got = 0;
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

/* MoveFileExA rather than ReplaceFileA: it also serves a target that does
 * not exist yet (ReplaceFileA then fails, and a second path would be
 * needed), it is one rename inside the target's folder, which Windows and
 * Wine carry out as one step, and it refuses a read-only target instead of
 * replacing it.  ReplaceFileA's extra work (keeping the old file's
 * attributes and security) is nothing the installer wants: it writes files
 * with normal attributes. */
bool PlatformReplaceFile(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PlatformDeleteFile(const char *path)
{
    return DeleteFileA(path) != 0;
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

bool PlatformFindFirst(const char *pattern)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool PlatformCreateFolder(const char *path)
{
    return CreateDirectoryA(path, NULL) != 0;
}

/* The Get*A calls return the length they would need when the buffer is too
 * small and leave it unwritten; the logic then gets an empty text. */
static void KeepIfFitted(DWORD length, char *buffer, int size)
{
    if (length == 0 || length >= (DWORD)size)
        buffer[0] = 0;
}

void PlatformTempFolder(char *buffer, int size)
{
    KeepIfFitted(GetTempPathA((DWORD)size, buffer), buffer, size);
}

void PlatformCurrentFolder(char *buffer, int size)
{
    KeepIfFitted(GetCurrentDirectoryA((DWORD)size, buffer), buffer, size);
}

bool PlatformSetCurrentFolder(const char *path)
{
    return SetCurrentDirectoryA(path) != 0;
}

void PlatformSystemFolder(char *buffer, int size)
{
    KeepIfFitted(GetSystemDirectoryA(buffer, (UINT)size), buffer, size);
}

void PlatformOwnPath(char *buffer, int size)
{
    DWORD length = GetModuleFileNameA(NULL, buffer, (DWORD)size);
    /* XP leaves a truncated name without its NUL. */
    buffer[length < (DWORD)size ? length : (DWORD)size - 1] = 0;
}

void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size)
{
    /* Read access only: asking for more fails for a standard user under
     * HKEY_LOCAL_MACHINE, and creating a missing key would leave a trace. */
    buffer[0] = 0;
    HKEY opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return;
    DWORD length = (DWORD)size - 1;
    if (RegQueryValueExA(opened, value, NULL, NULL, (BYTE *)buffer, &length) == ERROR_SUCCESS)
        buffer[length < (DWORD)size ? length : (DWORD)size - 1] = 0;
    else
        buffer[0] = 0;
    RegCloseKey(opened);
}

void PlatformStartProgram(const char *commandLine)
{
    WinExec(commandLine, SW_SHOW);
}
