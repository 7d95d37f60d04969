/* HostFiles: POSIX calls on Linux, wide-character Win32 calls on Windows.
 *
 * On Windows a path is converted from UTF-8 to UTF-16 for every call and
 * names come back converted the other way, so that names outside the ANSI
 * code page survive; a file's identity there is its volume serial number
 * and file index, which is what st_ino cannot give on that system. */
#ifdef _WIN32
#define _CRT_RAND_S /* rand_s, from the system's cryptographic generator */
#endif
#include "HostFiles.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool SameFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

std::string FolderOfPath(const std::string &path)
{
#ifdef _WIN32
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string LastComponent(const std::string &path)
{
    std::string p = path;
#ifdef _WIN32
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    size_t slash = p.find_last_of("/\\:");
#else
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.find_last_of('/');
#endif
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

size_t ReadHostFile(FILE *f, void *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        size_t n = fread((uint8_t *)buffer + done, 1, count - done, f);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], n);
    return w;
}

std::string Narrow(const wchar_t *w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string s(n - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

std::string LastErrorText()
{
    DWORD code = GetLastError();
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION: return "the file is in use by another program";
    default: return "Windows error " + std::to_string((unsigned long)code);
    }
}

int64_t UnixTime(const FILETIME &t)
{
    uint64_t ticks = ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
    return (int64_t)(ticks / 10000000ull) - 11644473600ll;
}

} // namespace

HostInfo InspectPath(const std::string &path)
{
    HostInfo info;
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        info.error = LastErrorText();
        return info;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi)) {
        info.error = LastErrorText();
        CloseHandle(h);
        return info;
    }
    CloseHandle(h);
    info.kind = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::Folder
                : (fi.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? HostKind::Other
                                                                 : HostKind::File;
    info.size = ((uint64_t)fi.nFileSizeHigh << 32) | fi.nFileSizeLow;
    info.modified = UnixTime(fi.ftLastWriteTime);
    info.id.device = fi.dwVolumeSerialNumber;
    info.id.index = ((uint64_t)fi.nFileIndexHigh << 32) | fi.nFileIndexLow;
    info.id.known = true;
    return info;
}

bool ListFolderNames(const std::string &folder, std::vector<std::string> &names, std::string &error)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return false;
    }
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
            names.push_back(Narrow(data.cFileName));
    } while (FindNextFileW(h, &data));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    if (!ok)
        error = LastErrorText();
    FindClose(h);
    return ok;
}

FILE *OpenHostFile(const std::string &path, const char *mode, std::string &error)
{
    FILE *f = _wfopen(Wide(path).c_str(), Wide(mode).c_str());
    if (f == nullptr)
        error = strerror(errno);
    return f;
}

bool SeekHostFile(FILE *f, uint64_t offset)
{
    return _fseeki64(f, (__int64)offset, SEEK_SET) == 0;
}

bool TruncateHostFile(FILE *f, uint64_t size)
{
    fflush(f);
    return _chsize_s(_fileno(f), (__int64)size) == 0;
}

bool RenameReplacing(const std::string &from, const std::string &to, std::string &error)
{
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    error = LastErrorText();
    return false;
}

void RemoveHostFile(const std::string &path)
{
    DeleteFileW(Wide(path).c_str());
}

bool SystemRandomBytes(uint8_t *buffer, size_t count)
{
    /* rand_s draws from the system's cryptographic generator. */
    for (size_t i = 0; i < count; i++) {
        unsigned int value;
        if (rand_s(&value) != 0)
            return false;
        buffer[i] = (uint8_t)value;
    }
    return true;
}

int ProcessId()
{
    return (int)GetCurrentProcessId();
}

bool StderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

#else

HostInfo InspectPath(const std::string &path)
{
    HostInfo info;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        info.error = strerror(errno);
        return info;
    }
    info.kind = S_ISREG(st.st_mode) ? HostKind::File : S_ISDIR(st.st_mode) ? HostKind::Folder : HostKind::Other;
    info.size = (uint64_t)st.st_size;
    info.modified = (int64_t)st.st_mtime;
    info.id.device = (uint64_t)st.st_dev;
    info.id.index = (uint64_t)st.st_ino;
    info.id.known = true;
    return info;
}

bool ListFolderNames(const std::string &folder, std::vector<std::string> &names, std::string &error)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = strerror(errno);
        return false;
    }
    errno = 0;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    int readError = errno;
    closedir(dir);
    if (readError != 0)
        error = strerror(readError);
    return readError == 0;
}

FILE *OpenHostFile(const std::string &path, const char *mode, std::string &error)
{
    std::string m = std::string(mode) + "e"; /* close on exec */
    FILE *f = fopen(path.c_str(), m.c_str());
    if (f == nullptr)
        error = strerror(errno);
    return f;
}

bool SeekHostFile(FILE *f, uint64_t offset)
{
    return fseeko(f, (off_t)offset, SEEK_SET) == 0;
}

bool TruncateHostFile(FILE *f, uint64_t size)
{
    fflush(f);
    return ftruncate(fileno(f), (off_t)size) == 0;
}

bool RenameReplacing(const std::string &from, const std::string &to, std::string &error)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = strerror(errno);
    return false;
}

void RemoveHostFile(const std::string &path)
{
    unlink(path.c_str());
}

bool SystemRandomBytes(uint8_t *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(buffer + done, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    if (done == count)
        return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    done = 0;
    while (done < count) {
        ssize_t n = read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    return done == count;
}

int ProcessId()
{
    return (int)getpid();
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

#endif
