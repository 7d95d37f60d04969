/* PlatformPosix: the file, folder, registry and program calls of the
 * platform layer on a POSIX host, over drive letters mapped to host folders
 * (see PosixHost.h).  The dialog side is in HeadlessUi.cpp. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "PosixHost.h"

void HeadlessRecordRun(const std::string &command, const std::string &folder);

namespace {

/* Files opened for reading are mapped into memory, so the walk's many small
 * reads and seeks cost no system call; files being written go through
 * their descriptor. */
enum HostFileKind { KindFree, KindDescriptor, KindMemoryRead, KindMemorySink, KindMapped };

struct HostFile {
    HostFileKind kind = KindFree;
    int fd = -1;
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::vector<uint8_t> *sink = nullptr;
};

std::vector<HostFile> Files;
std::map<char, std::string> Drives;
std::map<char, bool> ReadOnlyDrives;
std::string TempFolder = "C:\\Temp\\";
std::string CurrentFolder = "C:\\";
std::string OwnPath = "S:\\setup.exe";
bool HasProgramFiles = true;
std::string ProgramFiles = "C:\\Program Files";
int64_t WriteLimit = -1;
int64_t BytesWritten = 0;

const size_t MaxPath = 260;

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

bool HasDrive(const std::string &p)
{
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

/* Windows-style full path: drive letter and the folded components. */
bool FullWindowsPath(const std::string &input, char &drive, std::vector<std::string> &components)
{
    std::string p = input;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    if (p.compare(0, 2, "\\\\") == 0)
        return false; /* UNC: no server is reachable from the installer's view */
    std::string rest;
    const std::string &cwd = CurrentFolder;
    if (HasDrive(p)) {
        drive = UpperAscii(p[0]);
        rest = p.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            /* drive-relative: from the current folder when it is on that drive */
            std::string base = (HasDrive(cwd) && UpperAscii(cwd[0]) == drive) ? cwd.substr(2) : "";
            rest = base + "\\" + rest;
        }
    } else {
        drive = HasDrive(cwd) ? UpperAscii(cwd[0]) : 'C';
        rest = (!p.empty() && p[0] == '\\') ? p : cwd.substr(2) + "\\" + p;
    }
    components.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string c = rest.substr(start, end - start);
        start = end + 1;
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        /* Characters no Windows file name may hold: opening fails there, so
         * it fails here too instead of making a file Windows never would. */
        for (unsigned char ch : c)
            if (ch < 0x20 || strchr("<>\"|?*", ch) != nullptr)
                return false;
        while (!c.empty() && (c.back() == '.' || c.back() == ' '))
            c.pop_back();
        if (!c.empty())
            components.push_back(c);
    }
    return true;
}

HostFile *FileOf(FileHandle f)
{
    if (f < 0 || (size_t)f >= Files.size() || Files[(size_t)f].kind == KindFree)
        return nullptr;
    return &Files[(size_t)f];
}

FileHandle NewHandle(const HostFile &file)
{
    for (size_t i = 0; i < Files.size(); i++)
        if (Files[i].kind == KindFree) {
            Files[i] = file;
            return (FileHandle)i;
        }
    Files.push_back(file);
    return (FileHandle)(Files.size() - 1);
}

bool IsDirectory(const std::string &hostPath)
{
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool HostResolve(const std::string &windowsPath, std::string &hostPath)
{
    char drive;
    std::vector<std::string> components;
    if (!FullWindowsPath(windowsPath, drive, components))
        return false;
    auto mapped = Drives.find(drive);
    if (mapped == Drives.end())
        return false;
    size_t length = 3; /* "C:\" */
    hostPath = mapped->second;
    for (const std::string &c : components) {
        hostPath += "/" + c;
        length += c.size() + 1;
    }
    return length < MaxPath;
}

void HostResetFiles()
{
    for (size_t i = 0; i < Files.size(); i++)
        PlatformClose((FileHandle)i);
    Files.clear();
    Drives.clear();
    ReadOnlyDrives.clear();
    TempFolder = "C:\\Temp\\";
    CurrentFolder = "C:\\";
    OwnPath = "S:\\setup.exe";
    HasProgramFiles = true;
    ProgramFiles = "C:\\Program Files";
    WriteLimit = -1;
    BytesWritten = 0;
}

void HostMapDrive(char letter, const std::string &hostFolder, bool readOnly)
{
    Drives[UpperAscii(letter)] = hostFolder;
    ReadOnlyDrives[UpperAscii(letter)] = readOnly;
}

/* Resolves a path that is about to be written or created. */
static bool ResolveForWriting(const std::string &windowsPath, std::string &hostPath)
{
    char drive;
    std::vector<std::string> components;
    if (!FullWindowsPath(windowsPath, drive, components) || ReadOnlyDrives[drive])
        return false;
    return HostResolve(windowsPath, hostPath);
}

void HostSetTempFolder(const std::string &windowsPath)
{
    TempFolder = windowsPath;
}

void HostSetCurrentFolder(const std::string &windowsPath)
{
    CurrentFolder = windowsPath;
}

std::string HostCurrentFolder()
{
    return CurrentFolder;
}

void HostSetOwnPath(const std::string &windowsPath)
{
    OwnPath = windowsPath;
}

void HostSetProgramFiles(bool hasValue, const std::string &value)
{
    HasProgramFiles = hasValue;
    ProgramFiles = value;
}

void HostSetWriteLimit(int64_t bytes)
{
    WriteLimit = bytes;
    BytesWritten = 0;
}

FileHandle HostOpenMemory(const uint8_t *data, size_t size)
{
    HostFile file;
    file.kind = KindMemoryRead;
    file.data = data;
    file.size = size;
    return NewHandle(file);
}

FileHandle HostCreateMemorySink(std::vector<uint8_t> *sink)
{
    HostFile file;
    file.kind = KindMemorySink;
    file.sink = sink;
    return NewHandle(file);
}

FileHandle PlatformOpenRead(const char *path)
{
    std::string host;
    if (!HostResolve(path, host))
        return NoFile;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return NoFile;
    }
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void *map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            file.kind = KindMapped;
            file.data = (const uint8_t *)map;
            file.size = (size_t)st.st_size;
        }
    }
    return NewHandle(file);
}

FileHandle PlatformCreateWrite(const char *path)
{
    std::string host;
    if (!ResolveForWriting(path, host))
        return NoFile;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return NoFile;
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    return NewHandle(file);
}

uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count)
{
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0;
    if (file->kind == KindMemoryRead || file->kind == KindMapped) {
        size_t left = file->position < file->size ? file->size - file->position : 0;
        size_t n = count < left ? count : left;
        memcpy(buffer, file->data + file->position, n);
        file->position += n;
        return (uint32_t)n;
    }
    if (file->kind != KindDescriptor)
        return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(file->fd, (char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (uint32_t)n;
    }
    return done;
}

static uint32_t AllowedByWriteLimit(uint32_t count)
{
    if (WriteLimit < 0)
        return count;
    int64_t room = WriteLimit - BytesWritten;
    if (room <= 0)
        return 0;
    return room < count ? (uint32_t)room : count;
}

uint32_t PlatformWrite(FileHandle f, const void *buffer, uint32_t count)
{
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0;
    count = AllowedByWriteLimit(count);
    BytesWritten += count;
    if (file->kind == KindMemorySink) {
        if (file->sink != nullptr)
            file->sink->insert(file->sink->end(), (const uint8_t *)buffer, (const uint8_t *)buffer + count);
        return count;
    }
    if (file->kind != KindDescriptor)
        return 0;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(file->fd, (const char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (uint32_t)n;
    }
    return done;
}

int32_t PlatformSeek(FileHandle f, int32_t offset)
{
    HostFile *file = FileOf(f);
    if (file == nullptr || offset < 0)
        return -1;
    if (file->kind == KindDescriptor)
        return lseek(file->fd, offset, SEEK_SET) < 0 ? -1 : offset;
    file->position = (size_t)offset;
    return offset;
}

uint32_t PlatformFileSize(FileHandle f)
{
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0xFFFFFFFFu;
    if (file->kind == KindDescriptor) {
        struct stat st;
        if (fstat(file->fd, &st) != 0)
            return 0xFFFFFFFFu;
        return (uint32_t)st.st_size;
    }
    if (file->kind == KindMemorySink)
        return file->sink != nullptr ? (uint32_t)file->sink->size() : 0;
    return (uint32_t)file->size; /* memory and mapped files */
}

bool PlatformClose(FileHandle f)
{
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    bool ok = true;
    if (file->kind == KindMapped)
        munmap((void *)file->data, file->size);
    if (file->kind == KindDescriptor || file->kind == KindMapped)
        ok = close(file->fd) == 0;
    *file = HostFile();
    return ok;
}

static bool HasWildcard(const std::string &s)
{
    return s.find_first_of("*?") != std::string::npos;
}

bool PlatformFindFirst(const char *pattern)
{
    std::string p = pattern;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    size_t cut = p.find_last_of("\\:");
    std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
    if (!HasWildcard(last)) {
        std::string host;
        struct stat st;
        return HostResolve(p, host) && lstat(host.c_str(), &st) == 0;
    }
    std::string folder = cut == std::string::npos ? std::string(".") : p.substr(0, cut + 1);
    std::string host;
    if (!HostResolve(folder, host) || !IsDirectory(host))
        return false;
    if (fnmatch(last.c_str(), ".", 0) == 0 || last == "*.*")
        return true; /* a listing always holds "." */
    DIR *dir = opendir(host.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(dir))
        if (fnmatch(last.c_str(), e->d_name, FNM_CASEFOLD) == 0) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

bool PlatformCreateFolder(const char *path)
{
    std::string host;
    return ResolveForWriting(path, host) && mkdir(host.c_str(), 0755) == 0;
}

static void CopyOut(const std::string &text, char *buffer, int size)
{
    if (size <= 0)
        return;
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

void PlatformTempFolder(char *buffer, int size)
{
    CopyOut(TempFolder, buffer, size);
}

void PlatformCurrentFolder(char *buffer, int size)
{
    CopyOut(CurrentFolder, buffer, size);
}

bool PlatformSetCurrentFolder(const char *path)
{
    std::string host;
    if (!HostResolve(path, host) || !IsDirectory(host))
        return false;
    CurrentFolder = path;
    return true;
}

void PlatformOwnPath(char *buffer, int size)
{
    CopyOut(OwnPath, buffer, size);
}

void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size)
{
    (void)key;
    CopyOut(HasProgramFiles && strcmp(value, "ProgramFilesDir") == 0 ? ProgramFiles : std::string(), buffer, size);
}

void PlatformStartProgram(const char *commandLine)
{
    HeadlessRecordRun(commandLine, CurrentFolder);
}
