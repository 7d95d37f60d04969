/* PosixMachine: what the installer asks of the machine besides files: the
 * registry value that names the program-files folder, the temporary and
 * system folders, its own path, the program it starts at the end, and
 * memory (whose allocations a test can make fail).  None of it
 * exists on a POSIX host, so the host program says what each is; a started
 * program is handed to the host, which records it rather than running it. */
#include "PosixMachine.h"

#include <stdlib.h>
#include <string.h>

#include "../NameCase.h"
#include "../TextCodes.h"
#include "PosixCounters.h"

#include "PosixHost.h"

namespace {

struct MachineState {
    std::string tempFolder = "C:\\Temp\\";
    std::string ownPath = "S:\\setup.exe";
    bool hasProgramFiles = true;
    std::string programFiles = "C:\\Program Files";
    HostProgramStarter starter = nullptr;
    std::string systemFolder = "Y:\\System32";
};

MachineState Machine;

void CopyOut(const std::string &text, char *buffer, int size)
{
    if (size <= 0)
        return;
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

/* The starter outlives a reset: it belongs to the host program, not to a run. */
void ResetMachine()
{
    HostProgramStarter starter = Machine.starter;
    Machine = MachineState();
    Machine.starter = starter;
}

void HostSetTempFolder(const std::string &windowsPath)
{
    Machine.tempFolder = windowsPath;
}

void HostSetOwnPath(const std::string &windowsPath)
{
    Machine.ownPath = windowsPath;
}

void HostSetProgramFiles(bool hasValue, const std::string &value)
{
    Machine.hasProgramFiles = hasValue;
    Machine.programFiles = value;
}

void HostSetProgramStarter(HostProgramStarter starter)
{
    Machine.starter = starter;
}

void PlatformTempFolder(char *buffer, int size)
{
    CopyOut(Machine.tempFolder, buffer, size);
}

void PlatformOwnPath(char *buffer, int size)
{
    CopyOut(Machine.ownPath, buffer, size);
}

void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size)
{
    (void)key;
    bool known = Machine.hasProgramFiles && strcmp(value, "ProgramFilesDir") == 0;
    CopyOut(known ? Machine.programFiles : std::string(), buffer, size);
}

/* The host is a Windows-1252 machine. */
int PlatformAnsiToUtf8(const char *bytes, int n, char *out, int size)
{
    return Cp1252ToUtf8(bytes, n, out, size);
}

/* The host's file names fold by the table Windows' would (PosixPaths
 * matches names with it too). */
bool PlatformSameFileName(const char *pa, int a, const char *pb, int b)
{
    return SameNameUtf8(pa, a, pb, b);
}

/* The host is a Windows-1252 machine. */
int PlatformUtf8ToAnsi(const char *text, char *out, int size)
{
    return Utf8TextToCp1252(text, out, size);
}

void PlatformStartProgram(const char *commandLine)
{
    if (Machine.starter != nullptr) {
        char folder[PlatformPathSize];
        PlatformCurrentFolder(folder, sizeof folder);
        Machine.starter(commandLine, folder);
    }
}

void HostSetSystemFolder(const std::string &windowsPath)
{
    Machine.systemFolder = windowsPath;
}

void PlatformSystemFolder(char *buffer, int size)
{
    CopyOut(Machine.systemFolder, buffer, size);
}

void *PlatformAllocate(uint32_t size)
{
    if (InjectedFailure(HostCallAllocate))
        return nullptr;
    return malloc(size == 0 ? 1 : size);
}

void PlatformRelease(void *p)
{
    free(p);
}
