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

// An unknown identity equals nothing, not even another unknown one. Two default-constructed
// identities both hold device 0 and index 0, and would count as one file without the known flags.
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
    // A bare name such as "setup" lies in the current folder, so "." comes back. For "/setup" the
    // slash is at 0 and is kept, giving "/" and not an empty string; "out/setup" gives "out".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string LastComponent(const std::string &path)
{
    // Trailing separators go first, so "a/b/" gives "b" and not an empty string. The loop stops at
    // one character, so "/" survives it and then yields an empty name.
    std::string p = path;
#ifdef _WIN32
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    // The colon counts as a separator here, so "C:setup.exe" gives "setup.exe".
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
    // One fread may deliver less than asked, so the loop goes on until the buffer is full or a
    // read gives 0. That 0 stands for the end of the file and for a read error alike; only ferror
    // on the stream tells them apart.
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
    // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered
    // without it.
    if (utf8.empty())
        return std::wstring();
    // The first call only measures, the second converts. As the length is passed explicitly, n
    // counts no terminator and the string has exactly the converted size.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], n);
    return w;
}

std::string Narrow(const wchar_t *w)
{
    // A length of -1 makes the count include the terminator: "abc" gives n = 4 and a string of 3.
    // An n of 1 is an empty name and 0 is a failure; both come back as an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string s(n - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

// Reads the thread's last error, which a later Win32 call may replace. The common codes are worded
// as strerror words them on Linux; the rest show their number.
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
    // FILETIME counts 100-nanosecond ticks since 1601, and 11644473600 seconds lie between 1601
    // and 1970. So 116444736010000000 ticks become 11644473601 seconds, then 1. The subtraction is
    // signed, so times before 1970 come out negative.
    uint64_t ticks = ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
    return (int64_t)(ticks / 10000000ull) - 11644473600ll;
}

} // namespace

HostInfo InspectPath(const std::string &path)
{
    HostInfo info;
    // Access 0 is enough to query attributes and does not need read permission on the data.
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the handle leads to a link's target.
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        info.error = LastErrorText();
        return info;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi)) {
        // The text is taken before CloseHandle, which could replace the last error. The kind stays
        // Missing, which tells the caller to look at the error.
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

namespace {

/* Windows gives every folder the names of its devices (CON, PRN, AUX, NUL,
 * COM1 to COM9 and LPT1 to LPT9, with superscript digits too, CONIN$ and
 * CONOUT$), whatever the extension or trailing spaces: a file of that name
 * cannot be made, and looking at one may open the device. */
bool IsDeviceName(const std::string &utf8Name)
{
    // Only what precedes the first dot matters: "con .txt" becomes "con ", then "con", then "CON",
    // a match. Capitals are made for ASCII letters only, so the bytes of multi-byte characters
    // stay as they are.
    std::string stem = utf8Name.substr(0, utf8Name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 0x20);
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : devices)
        if (stem == device)
            return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
        return false;
    std::string digit = stem.substr(3);
    // Exactly one digit must follow, so "COM1" matches while "COM10" and "COM0" do not. The
    // two-byte strings are the superscripts one, two and three in UTF-8.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

/* The path of the file an open handle leads to, through every link. */
bool FinalPathOf(HANDLE h, std::string &path)
{
    // With no buffer the call returns the size needed, terminator included; on success the second
    // returns the length without it. Hence got is below n when the path fitted, and got >= n means
    // it grew between the calls.
    DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0)
        return false;
    std::wstring w(n, L'\0');
    DWORD got = GetFinalPathNameByHandleW(h, &w[0], n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got >= n)
        return false;
    w.resize(got);
    path = Narrow(w.c_str());
    return true;
}

} // namespace

OutputPlace InspectOutputPath(const std::string &path)
{
    OutputPlace place;
    place.path = path;
    // Devices are recognised from the text alone, before any call touches the path.
    if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "//./") == 0 || IsDeviceName(LastComponent(path))) {
        place.kind = OutputKind::NotAFile;
        place.what = "a device";
        return place;
    }
    /* Whatever keeps Windows from looking, creating the temporary file
     * beside the output reports. */
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return place;
    // GetFileAttributesW describes the link itself, whereas CreateFileW below opens what it leads
    // to. Both are needed to tell a link from its target.
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (link) {
            place.kind = OutputKind::NotAFile;
            place.what = "a symbolic link that cannot be followed (" + LastErrorText() + ")";
        } else {
            // Something that exists but cannot be opened, such as a file locked by another
            // program, is still classed by the attributes already read.
            place.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OutputKind::Folder : OutputKind::File;
        }
        return place;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    bool folder = GetFileInformationByHandle(h, &fi) && (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    bool onDisk = GetFileType(h) == FILE_TYPE_DISK;
    std::string finalPath;
    // Resolved only for a link to a file on disk, and before CloseHandle, since FinalPathOf works
    // on the open handle.
    bool resolved = link && onDisk && !folder && FinalPathOf(h, finalPath);
    CloseHandle(h);
    // The folder test comes first, so a link to a folder is reported as Folder, not as NotAFile.
    if (folder) {
        place.kind = OutputKind::Folder;
    } else if (!onDisk) {
        place.kind = OutputKind::NotAFile;
        place.what = link ? "a symbolic link to a device" : "a device";
    } else if (link && !resolved) {
        place.kind = OutputKind::NotAFile;
        place.what = "a symbolic link that cannot be followed (" + LastErrorText() + ")";
    } else {
        place.kind = OutputKind::File;
        if (link)
            place.path = finalPath;
    }
    return place;
}

bool ListFolderNames(const std::string &folder, std::vector<std::string> &names, std::string &error)
{
    WIN32_FIND_DATAW data;
    // The search call already delivers the first name, hence the do-while loop. Names are appended
    // to whatever the vector holds.
    HANDLE h = FindFirstFileW(Wide(folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return false;
    }
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
            names.push_back(Narrow(data.cFileName));
    } while (FindNextFileW(h, &data));
    // FindNextFileW returns false both at the end and on failure; only the last error tells which.
    // It is read before FindClose can replace it. After a failure, names may hold part of the
    // listing.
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

FILE *CreateHostFile(const std::string &path, std::string &error)
{
    DeleteFileW(Wide(path).c_str());
    // The b matters on Windows: in text mode the runtime would write each "\n" as "\r\n" and shift
    // all offsets after it.
    return OpenHostFile(path, "w+b", error);
}

bool SeekHostFile(FILE *f, uint64_t offset)
{
    return _fseeki64(f, (__int64)offset, SEEK_SET) == 0;
}

bool TruncateHostFile(FILE *f, uint64_t size)
{
    // Bytes still in the stream's buffer must reach the file before the cut; written later, they
    // could lengthen it again.
    fflush(f);
    return _chsize_s(_fileno(f), (__int64)size) == 0;
}

bool RenameReplacing(const std::string &from, const std::string &to, std::string &error)
{
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy.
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
        // Each call gives a whole unsigned int, of which only the low byte is kept.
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

/* A console shows what WriteConsoleW hands it whatever its code page; bytes
 * written to it would be read in that code page, which holds few of the
 * names a publisher ships.  A file or a pipe gets the UTF-8 itself. */
void WriteHostText(FILE *stream, const std::string &utf8)
{
    HANDLE h = (HANDLE)_get_osfhandle(_fileno(stream));
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, which makes it the test for a file or
    // pipe.
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
        fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // WriteConsoleW bypasses the stream's buffer, so text printed earlier must go out first to
    // keep its order.
    fflush(stream);
    std::wstring w = Wide(utf8);
    for (size_t done = 0; done < w.size();) {
        size_t left = w.size() - done;
        DWORD piece = (DWORD)(left > 8192 ? 8192 : left), written = 0;
        // With 10000 units and a high surrogate at index 8191, the first piece shrinks to 8191
        // units and the next takes 1809. The check piece < left exempts the final piece, so a lone
        // surrogate at the end cannot shrink it to 0.
        if (piece < left && w[done + piece - 1] >= 0xD800 && w[done + piece - 1] < 0xDC00)
            piece--; /* a surrogate pair goes out whole */
        // A write of 0 units ends the loop, which would otherwise never advance.
        if (!WriteConsoleW(h, w.data() + done, piece, &written, nullptr) || written == 0)
            break;
        done += written;
    }
}

#else

HostInfo InspectPath(const std::string &path)
{
    HostInfo info;
    struct stat st;
    // stat follows links, so a dangling link fails here and is reported as Missing with its error.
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

namespace {

const char *WhatModeIs(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK(mode))
        return "a socket";
    return "neither a file nor a folder";
}

// The prefix goes only into the words for NotAFile: "a symbolic link to " plus "a socket", for
// instance. The caller has already set the path.
void SetOutputKind(OutputPlace &place, mode_t mode, const std::string &prefix)
{
    if (S_ISREG(mode)) {
        place.kind = OutputKind::File;
    } else if (S_ISDIR(mode)) {
        place.kind = OutputKind::Folder;
    } else {
        place.kind = OutputKind::NotAFile;
        place.what = prefix + WhatModeIs(mode);
    }
}

} // namespace

OutputPlace InspectOutputPath(const std::string &path)
{
    OutputPlace place;
    place.path = path;
    struct stat st;
    /* Whatever keeps lstat from looking, opening the temporary file beside
     * the output reports. */
    if (lstat(path.c_str(), &st) != 0)
        return place;
    if (!S_ISLNK(st.st_mode)) {
        SetOutputKind(place, st.st_mode, "");
        return place;
    }
    // Given a null buffer, realpath allocates the result, which is copied into place.path and then
    // freed. It fails when the target does not exist, and ENOENT gets its own wording.
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        place.kind = OutputKind::NotAFile;
        place.what = errno == ENOENT ? "a symbolic link to nothing"
                                     : std::string("a symbolic link that cannot be followed (") + strerror(errno) + ")";
        return place;
    }
    place.path = resolved;
    free(resolved);
    // The earlier lstat described the link, so the target's type has to be fetched anew.
    if (stat(place.path.c_str(), &st) != 0) {
        place.kind = OutputKind::NotAFile;
        place.what = std::string("a symbolic link that cannot be followed (") + strerror(errno) + ")";
        return place;
    }
    SetOutputKind(place, st.st_mode, "a symbolic link to ");
    return place;
}

bool ListFolderNames(const std::string &folder, std::vector<std::string> &names, std::string &error)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = strerror(errno);
        return false;
    }
    // readdir returns null both at the end and on an error, and sets errno only for the error, so
    // errno must be 0 beforehand.
    errno = 0;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    // Saved at once because closedir may change errno.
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

FILE *CreateHostFile(const std::string &path, std::string &error)
{
    // The x mode below fails if the name exists, so a stale file has to go first. unlink removes a
    // link itself, not the file it leads to.
    unlink(path.c_str());
    return OpenHostFile(path, "w+bx", error); /* O_EXCL: never through a link */
}

bool SeekHostFile(FILE *f, uint64_t offset)
{
    return fseeko(f, (off_t)offset, SEEK_SET) == 0;
}

bool TruncateHostFile(FILE *f, uint64_t size)
{
    // ftruncate works beneath the stream, so buffered bytes are flushed first. It does not move
    // the file position; a caller that writes on must seek.
    fflush(f);
    return ftruncate(fileno(f), (off_t)size) == 0;
}

bool RenameReplacing(const std::string &from, const std::string &to, std::string &error)
{
    // rename replaces an existing target in one step and fails across file systems, so both paths
    // must lie on the same one.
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
    // getrandom may return fewer bytes than asked or be interrupted by a signal; the loop
    // continues from where it stood. Any other failure leaves done short and leads to the device
    // file below.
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
    // Filling starts again from the first byte, overwriting whatever getrandom had delivered.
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
    // False means that the buffer is only partly filled, so its contents must not be used.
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

/* A terminal here takes UTF-8, as do files and pipes. */
void WriteHostText(FILE *stream, const std::string &utf8)
{
    fwrite(utf8.data(), 1, utf8.size(), stream);
}

#endif

bool ReadSmallHostFile(const std::string &path, size_t limit, std::string &content, std::string &error)
{
    HostInfo info = InspectPath(path);
    if (info.kind == HostKind::Missing) {
        error = info.error;
        return false;
    }
    if (info.kind != HostKind::File) {
        error = info.kind == HostKind::Folder ? "it is a folder" : "it is not a regular file";
        return false;
    }
    if (info.size > limit) {
        error = "it is larger than " + std::to_string(limit / 1024) + " KiB";
        return false;
    }
    FILE *f = OpenHostFile(path, "rb", error);
    if (f == nullptr)
        return false;
    content.assign(limit + 1, '\0');
    content.resize(ReadHostFile(f, &content[0], limit + 1));
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || content.size() > limit) {
        error = failed ? "a read failed" : "it grew larger than " + std::to_string(limit / 1024) + " KiB";
        return false;
    }
    return true;
}
