/* PosixRealFiles: the platform's files on the host's file system, as
 * strict as Windows would be with the same tree.
 *
 * Each drive letter stands for a host folder.  A path is looked up name by
 * name below that folder: an existing name is found whatever its case, as
 * on NTFS (so "VICTIM.TXT" is the "victim.txt" already there, not a second
 * file beside it), and a symbolic link is followed only when its real
 * location stays inside the drive's folder; a path through any other link
 * does not resolve, so nothing outside the folders the host gave is ever
 * read, written or tested for existence.
 *
 * Files opened for reading are mapped into memory, so the walk's many
 * small reads and seeks cost no system call; files being written go
 * through their descriptor. */
#include "PosixRealFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string RealLocation(const std::string &hostPath)
{
    char *real = realpath(hostPath.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string r = real;
    free(real);
    return r;
}

bool Beneath(const std::string &real, const std::string &root)
{
    if (root == "/")
        return !real.empty();
    return real == root || real.compare(0, root.size() + 1, root + "/") == 0;
}

/* The name in folder that NTFS would take for name: the same bytes when
 * they exist, else the first whose folded form matches; empty when none. */
std::string ExistingSpelling(const std::string &folder, const std::string &name, struct stat &st)
{
    if (lstat((folder + "/" + name).c_str(), &st) == 0)
        return name;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return std::string();
    std::string wanted = FoldedName(name), found;
    while (struct dirent *e = readdir(dir))
        if (FoldedName(e->d_name) == wanted && lstat((folder + "/" + e->d_name).c_str(), &st) == 0) {
            found = e->d_name;
            break;
        }
    closedir(dir);
    return found;
}

/* read(2) or write(2) until count bytes are done, the end of the file or
 * an error: the Win32 calls the logic expects transfer all they can. */
uint32_t Transfer(int fd, char *buffer, uint32_t count, bool writing)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = writing ? write(fd, buffer + done, count - done) : read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (uint32_t)n;
    }
    return done;
}

} // namespace

bool RealHostPath(WindowsPath &path, std::string &host)
{
    std::string root = RealLocation(DriveFolder(path.drive));
    if (root.empty())
        return false;
    host = root;
    size_t i = 0;
    for (; i < path.components.size(); i++) {
        struct stat st;
        std::string name = ExistingSpelling(host, path.components[i], st);
        if (name.empty())
            break; /* missing: this name and those below are new */
        path.components[i] = name;
        host += "/" + name;
        if (S_ISLNK(st.st_mode)) {
            host = RealLocation(host);
            if (!Beneath(host, root))
                return false;
        }
    }
    for (; i < path.components.size(); i++)
        host += "/" + path.components[i];
    return true;
}

bool RealPathExists(WindowsPath path)
{
    std::string host;
    struct stat st;
    return RealHostPath(path, host) && lstat(host.c_str(), &st) == 0;
}

bool RealPathIsFolder(WindowsPath path)
{
    std::string host;
    struct stat st;
    return RealHostPath(path, host) && lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RealFolderHasMatch(WindowsPath folder, const std::string &pattern)
{
    std::string host;
    struct stat st;
    if (!RealHostPath(folder, host) || lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string folded = FoldedName(pattern);
    if (WildcardMatches(folded, ".") || pattern == "*.*")
        return true; /* a listing always holds "." */
    DIR *dir = opendir(host.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(dir))
        if (WildcardMatches(folded, FoldedName(e->d_name))) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

FileHandle RealOpenRead(WindowsPath path)
{
    std::string host;
    if (!RealHostPath(path, host))
        return NoFile;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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

FileHandle RealCreateWrite(WindowsPath path)
{
    std::string host;
    if (!RealHostPath(path, host))
        return NoFile;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return NoFile;
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    return NewHandle(file);
}

bool RealCreateFolder(WindowsPath path)
{
    std::string host;
    return RealHostPath(path, host) && mkdir(host.c_str(), 0755) == 0;
}

uint32_t RealRead(HostFile &file, void *buffer, uint32_t count)
{
    return Transfer(file.fd, (char *)buffer, count, false);
}

uint32_t RealWrite(HostFile &file, const void *buffer, uint32_t count)
{
    return Transfer(file.fd, (char *)buffer, count, true); /* write(2) only reads the buffer */
}

int32_t RealSeek(HostFile &file, int32_t offset)
{
    return lseek(file.fd, offset, SEEK_SET) < 0 ? -1 : offset;
}

uint32_t RealFileSize(const HostFile &file)
{
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return 0xFFFFFFFFu;
    return (uint32_t)st.st_size;
}

bool RealClose(HostFile &file)
{
    if (file.kind == KindMapped)
        munmap((void *)file.data, file.size);
    return close(file.fd) == 0;
}
