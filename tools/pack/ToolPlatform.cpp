/* ToolPlatform: host files read through HostFiles, a counting sink, and
 * inert folder and dialog routines. */
#include "ToolPlatform.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "../../stub/platform/NameCase.h"
#include "../../stub/platform/TextCodes.h"
#include "HostFiles.h"
#include "Licence.h"

namespace {

struct ToolFile {
    bool used = false;
    FILE *stream = nullptr; /* null: a counting sink */
    uint64_t base = 0;
    uint64_t size = 0; /* from base */
    uint64_t written = 0;
};

std::vector<ToolFile> Files;

ToolFile *FileOf(FileHandle f)
{
    if (f < 0 || (size_t)f >= Files.size() || !Files[(size_t)f].used)
        return nullptr;
    return &Files[(size_t)f];
}

FileHandle NewHandle(const ToolFile &file)
{
    for (size_t i = 0; i < Files.size(); i++)
        if (!Files[i].used) {
            Files[i] = file;
            return (FileHandle)i;
        }
    Files.push_back(file);
    return (FileHandle)(Files.size() - 1);
}

void CopyText(char *buffer, int size, const char *text)
{
    if (size <= 0)
        return;
    int i = 0;
    for (; i < size - 1 && text[i] != 0; i++)
        buffer[i] = text[i];
    buffer[i] = 0;
}

} // namespace

FileHandle ToolOpenRead(const std::string &path, std::string &error, uint64_t base)
{
    HostInfo info = InspectPath(path);
    if (info.kind != HostKind::File) {
        error = info.kind == HostKind::Missing  ? info.error
                : info.kind == HostKind::Folder ? "it is a folder, not a file"
                                                : "it is not a file";
        return NoFile;
    }
    ToolFile file;
    file.used = true;
    file.stream = OpenHostFile(path, "rb", error);
    if (file.stream == nullptr)
        return NoFile;
    file.base = base < info.size ? base : info.size;
    file.size = info.size - file.base;
    if (!SeekHostFile(file.stream, file.base)) {
        fclose(file.stream);
        error = "cannot seek in it";
        return NoFile;
    }
    return NewHandle(file);
}

FileHandle ToolCountingSink()
{
    ToolFile file;
    file.used = true;
    return NewHandle(file);
}

uint64_t ToolSinkCount(FileHandle sink)
{
    ToolFile *file = FileOf(sink);
    return file == nullptr ? 0 : file->written;
}

uint64_t ToolFileSize(FileHandle f)
{
    ToolFile *file = FileOf(f);
    return file == nullptr ? 0 : file->size;
}

FileHandle PlatformOpenRead(const char *)
{
    return NoFile;
}

FileHandle PlatformCreateWrite(const char *)
{
    return NoFile;
}

FileHandle PlatformOpenRegular(const char *, bool)
{
    return NoFile;
}

uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count)
{
    ToolFile *file = FileOf(f);
    if (file == nullptr || file->stream == nullptr)
        return 0;
    return (uint32_t)ReadHostFile(file->stream, buffer, count);
}

uint32_t PlatformWrite(FileHandle f, const void *, uint32_t count)
{
    ToolFile *file = FileOf(f);
    if (file == nullptr || file->stream != nullptr)
        return 0;
    file->written += count;
    return count;
}

/* The packer's sinks only count: a write never fails for a reason. */
PlatformFailure PlatformLastFailure()
{
    return FailureOther;
}

bool PlatformSeek(FileHandle f, uint32_t offset)
{
    ToolFile *file = FileOf(f);
    return file != nullptr && file->stream != nullptr && SeekHostFile(file->stream, file->base + (uint64_t)offset);
}

uint64_t PlatformFileSize(FileHandle f)
{
    ToolFile *file = FileOf(f);
    return file == nullptr ? UINT64_MAX : file->size;
}

bool PlatformClose(FileHandle f)
{
    ToolFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    if (file->stream != nullptr)
        fclose(file->stream);
    *file = ToolFile();
    return true;
}

/* The packer's checks only read: nothing is ever made, moved or deleted. */
FileHandle PlatformCreateNew(const char *)
{
    return NoFile;
}

bool PlatformReplaceFile(const char *, const char *)
{
    return false;
}

bool PlatformDeleteFile(const char *)
{
    return false;
}

void *PlatformAllocate(uint32_t size)
{
    return malloc(size == 0 ? 1 : size);
}

void PlatformRelease(void *p)
{
    free(p);
}

void PlatformSystemFolder(char *buffer, int size)
{
    CopyText(buffer, size, "");
}

bool PlatformFindFirst(const char *)
{
    return false;
}

bool PlatformCreateFolder(const char *)
{
    return false;
}

void PlatformTempFolder(char *buffer, int size)
{
    CopyText(buffer, size, "");
}

void PlatformCurrentFolder(char *buffer, int size)
{
    CopyText(buffer, size, "");
}

bool PlatformSetCurrentFolder(const char *)
{
    return false;
}

/* Only the post-install command asks for it, when --run is told. */
void PlatformOwnPath(char *buffer, int size)
{
    CopyText(buffer, size, InstallerPlaceholder);
}

void PlatformReadRegistryString(const char *, const char *, char *buffer, int size)
{
    CopyText(buffer, size, "");
}

/* The packer stores a name that has no UTF-8 flag in Windows-1252, and
 * reads such names back in it, whatever the code page of the machine it
 * runs on: that is how --list and --test show the names it wrote. */
int PlatformAnsiToUtf8(const char *bytes, int n, char *out, int size)
{
    return Cp1252ToUtf8(bytes, n, out, size);
}

/* The packer installs nothing, so no file is ever one it wrote. */
bool PlatformFileIdentity(const char *, FileKey *)
{
    return false;
}

bool PlatformHandleIdentity(FileHandle, FileKey *)
{
    return false;
}

bool PlatformSameFileName(const char *pa, int a, const char *pb, int b)
{
    return SameNameUtf8(pa, a, pb, b);
}

/* The host is a Windows-1252 machine. */
int PlatformUtf8ToAnsi(const char *text, char *out, int size)
{
    return Utf8TextToCp1252(text, out, size);
}

void PlatformStartProgram(const char *) {}

/* The installer's logic tells the user only of memory running out while
 * the packer walks or checks; the packer reports that itself, from the
 * outcome, so the calls show nothing. */
static void QuietText(void *, const char *) {}
static int QuietPathField(void *, char *buffer, int size)
{
    CopyText(buffer, size, "");
    return 0;
}
static void QuietBox(void *, const char *, const char *) {}
static bool QuietOverwrite(void *, const Text &, bool *forAll)
{
    *forAll = false;
    return false;
}
static Text QuietPassword(void *)
{
    return EmptyText();
}
static void QuietStep(void *) {}

static constexpr InstallerUiCalls QuietCallsTable()
{
    InstallerUiCalls c = {};
    c.setStatus = QuietText;
    c.setLicenceText = QuietText;
    c.setPathField = QuietText;
    c.getPathField = QuietPathField;
    c.messageBox = QuietBox;
    c.askOverwrite = QuietOverwrite;
    c.askPassword = QuietPassword;
    c.pumpOneMessage = QuietStep;
    c.postInstallCommand = QuietStep;
    c.runMainDialog = QuietStep;
    return c;
}
static constexpr InstallerUiCalls QuietCalls = QuietCallsTable();
static_assert(AllUiCallsSet(QuietCalls), "every call of the table is set");

const InstallerUi *ToolQuietUi()
{
    static const InstallerUi quiet = {&QuietCalls, nullptr, nullptr, TextTable()};
    return &quiet;
}
