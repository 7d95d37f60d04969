/* EntryWin32: the stub's entry point.  It makes the process safe to load
 * further DLLs into, then runs the program body. */
#include <windows.h>

#include "DialogWin32.h"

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
 * one, which the logic parses itself.  Externally visible: the stub is
 * compiled as a whole program, in which nothing else is. */
extern "C" void __stdcall StubEntry() __attribute__((externally_visible));
extern "C" void __stdcall StubEntry()
{
    RestrictDllSearch();
    ExitProcess((UINT)RunWin32Installer(GetCommandLineA()));
}
