/* EntryWin32: the stub's entry point.  It makes the process safe to load
 * further DLLs into, then runs the program body with its command line in
 * UTF-8, the program's one encoding. */
#include <windows.h>

#include "../../platform/win32/WideText.h"
#include "DialogWin32.h"

/* Windows' longest command line, its NUL included, in UTF-16 units
 * (CreateProcess's limit).  Each unit makes at most three bytes of UTF-8
 * (a pair of surrogates four, for two), so a buffer of three bytes a unit
 * holds any line whole: a line cut short could lose a switch's end or a
 * path's, and one refused would stop an installation a shorter line would
 * run.  Some 96 KB of the stack, which is committed whole at the start
 * (cmake/WindowsStub.cmake). */
enum { LongestCommandLine = 32767 };

/* An installer is often started from a downloads folder where anyone may
 * have dropped a DLL named like a system one.  The imports are all known
 * system DLLs, loaded before any of our code; what user32 and the shell
 * pull in later is restricted to the system folder from here on.  Both calls
 * are looked up because older systems lack the first one. */
static void RestrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesCall restrict =
        (SetDefaultDllDirectoriesCall)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (restrict != NULL &&restrict(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    SetDllDirectoryCall removeCurrent = (SetDllDirectoryCall)(void *)GetProcAddress(kernel, "SetDllDirectoryA");
    if (removeCurrent != NULL)
        removeCurrent("");
}

/* The C runtime's start-up is not linked in: the command line is the raw
 * one, which the logic parses itself.  A lone surrogate in it becomes
 * U+FFFD, which names no file the line could have meant.  Externally
 * visible: the stub is compiled as a whole program, in which nothing else
 * is. */
extern "C" void __stdcall StubEntry() __attribute__((externally_visible));
extern "C" void __stdcall StubEntry()
{
    RestrictDllSearch();
    char line[3 * LongestCommandLine + 1];
    const WCHAR *wide = GetCommandLineW();
    int units = 0;
    while (wide[units] != 0)
        units++;
    Utf8FromWide(wide, units, line, sizeof line);
    ExitProcess((UINT)RunWin32Installer(line));
}
