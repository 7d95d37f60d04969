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
 * Files are read and written through their descriptors (the installer's
 * reader keeps windows of its own, so the walk's small reads cost few
 * system calls).
 *
 * A file the installer creates exclusively (its temporary file, which it
 * renames over the target once the data verified) is made without a name
 * where the file system can (O_TMPFILE), and given the target's name by a
 * link at the rename: the folder then gains one name, not a temporary one
 * added and removed again, which in a folder of thousands of files was
 * most of an entry's cost.  What the installer sees is the same: the
 * temporary name is taken while the file lives, the target holds nothing
 * until the data verified, and a file deleted or never renamed (a run
 * that stops) leaves nothing behind. */
#include "PosixRealFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "PosixKnownFolders.h"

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

/* A folder's names by their folded form (two names may fold alike on the
 * host), and the folder's state when they were read: while a run owns the
 * drives, a lookup of a name that is not there in the case given reads the
 * folder only when it has changed since.  This module's own changes are
 * written into the listing rather than making it be read again: installing
 * N files into one folder then reads it once, not N times. */
struct Listing {
    struct stat seen;
    std::multimap<std::string, std::string> byFolded;
    /* The call (RealFilesState::call) during which the folder's state was
     * last found to match: within one call it is checked once, so a call
     * that looked the folder up need not stat it again to change it. */
    unsigned checkedIn = 0;
    /* Every change of the folder's names is reported (PosixKnownFolders)
     * and written into the listing: it is current without a stat. */
    bool watched = false;
    /* In a watched folder, the names this module's exclusive creates made
     * as regular files, each with whether the report of that create was
     * taken in: while no other report names it, the name still leads to
     * that file, so the rename that installs it need not ask what it is.
     * The first report of the name to come is the create's own (the
     * create found the name free, and reports come in order); any other
     * forgets it, so whatever another process does to the name shows. */
    std::map<std::string, bool> madeFiles;
};

struct RealFilesState {
    bool runOwnsDrives = false;
    /* The permissions an exclusive create gives (0644 less the umask). */
    mode_t createdMode = 0644;
    std::map<std::string, Listing> listings; /* by host folder */
    unsigned call = 0;                       /* counts the calls into this module */
    /* The files made without a name, by the host path of the temporary
     * name the installer gave them, each with its descriptor: kept open
     * after the installer's close, until the rename links it or the delete
     * lets it go. */
    std::map<std::string, int> unnamed;
    bool namedOnly = false; /* HostNameCreatedFiles, or the link failed */
    bool linkTried = false; /* a file made without a name was linked once */
};

RealFilesState Real;

bool SameState(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

/* Whether a kept listing still holds the folder's names: watched, found
 * so in this call, or the folder's state unchanged (then found so now). */
bool ListingCurrent(Listing &listing, const std::string &folder)
{
    if (listing.watched || listing.checkedIn == Real.call)
        return true;
    struct stat now;
    if (stat(folder.c_str(), &now) != 0 || !SameState(listing.seen, now))
        return false;
    listing.checkedIn = Real.call;
    return true;
}

/* The folder's names, read now or remembered; null when it cannot be read. */
const Listing *CurrentListing(const std::string &folder)
{
    auto known = Real.listings.find(folder);
    if (known != Real.listings.end() && ListingCurrent(known->second, folder))
        return &known->second;
    /* Watched before it is read: a change while reading is reported. */
    bool watched = Real.runOwnsDrives && WatchFolder(folder);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return nullptr;
    Listing &listing = Real.listings[folder];
    listing.byFolded.clear();
    listing.madeFiles.clear();
    listing.watched = watched;
    /* The state is taken before the names, so a change while reading shows
     * up as a change next time rather than being hidden. */
    fstat(dirfd(dir), &listing.seen);
    listing.checkedIn = Real.call;
    while (struct dirent *e = readdir(dir))
        listing.byFolded.emplace(FoldedName(e->d_name), e->d_name);
    closedir(dir);
    if (!Real.runOwnsDrives) {
        static Listing once;
        once = listing;
        Real.listings.erase(folder);
        return &once;
    }
    return &listing;
}

std::string FolderOf(const std::string &host)
{
    size_t slash = host.find_last_of('/');
    return host.substr(0, slash == 0 ? 1 : slash);
}

std::string LeafOf(const std::string &host)
{
    return host.substr(host.find_last_of('/') + 1);
}

void RemoveName(Listing &listing, const std::string &name);
void AddName(Listing &listing, const std::string &name);

/* A reported change of a watched folder's names, which the listing takes
 * in as this module's own changes; in reported order, they bring every
 * name to what it is now, whatever this module wrote in meanwhile. */
void ReportedName(const std::string &folder, const std::string &name, bool present)
{
    auto known = Real.listings.find(folder);
    if (known == Real.listings.end() || !known->second.watched)
        return;
    auto made = known->second.madeFiles.find(name);
    if (made != known->second.madeFiles.end()) {
        if (present && !made->second)
            made->second = true; /* the report of its own create */
        else
            known->second.madeFiles.erase(made);
    }
    if (present)
        AddName(known->second, name);
    else
        RemoveName(known->second, name);
}

void ForgetListings()
{
    Real.listings.clear();
}

/* Starts a call into this module: what its own lookups find current is
 * taken as current until it returns. */
void StartCall()
{
    Real.call++;
    TakeFolderChanges({ReportedName, ForgetListings});
}

/* Before this module changes the folder holding host: its kept listing
 * when that still matches the folder (checked now, unless this change's
 * own lookup just did), else null (and it is dropped). */
Listing *ListingBeforeChange(const std::string &host)
{
    std::string folder = FolderOf(host);
    auto known = Real.listings.find(folder);
    if (known == Real.listings.end())
        return nullptr;
    if (ListingCurrent(known->second, folder))
        return &known->second;
    Real.listings.erase(known);
    return nullptr;
}

void RemoveName(Listing &listing, const std::string &name)
{
    auto same = listing.byFolded.equal_range(FoldedName(name));
    for (auto i = same.first; i != same.second; ++i)
        if (i->second == name) {
            listing.byFolded.erase(i);
            return;
        }
}

void AddName(Listing &listing, const std::string &name)
{
    std::string folded = FoldedName(name);
    auto same = listing.byFolded.equal_range(folded);
    for (auto i = same.first; i != same.second; ++i)
        if (i->second == name)
            return;
    listing.byFolded.emplace_hint(same.second, std::move(folded), name);
}

/* The folder's state after this module's own change, which the kept
 * listing already holds. */
void NoteNewState(Listing *kept, const std::string &folder)
{
    if (kept->watched)
        return; /* the report of the change will say the same */
    if (stat(folder.c_str(), &kept->seen) != 0)
        memset(&kept->seen, 0, sizeof kept->seen); /* matches no folder: read again next time */
    kept->checkedIn = Real.call;
}

/* After this module made (made) or removed (!made) the name host in its
 * folder, whose listing was kept as before (null: none was kept): the
 * listing takes the change and the folder's new state, and so stays
 * current. */
void NoteChange(Listing *kept, const std::string &host, bool made)
{
    /* A watched listing takes the change from its report, which the next
     * call takes in before it looks anything up. */
    if (kept == nullptr || kept->watched)
        return;
    if (made)
        AddName(*kept, LeafOf(host));
    else
        RemoveName(*kept, LeafOf(host));
    NoteNewState(kept, FolderOf(host));
}

/* The spelling of name in a listing: the same bytes when present, else
 * the first whose folded form matches; empty when none. */
std::string SpellingIn(const Listing &listing, const std::string &name)
{
    auto same = listing.byFolded.equal_range(FoldedName(name));
    for (auto i = same.first; i != same.second; ++i)
        if (i->second == name)
            return name;
    return same.first != same.second ? same.first->second : std::string();
}

/* The state of a name that a watched listing knows this module made
 * (Listing::madeFiles), once the report of its create is in: a regular
 * file with the permissions the create gave, which is all that the
 * callers of a lookup read of it. */
bool KnownMadeFile(const Listing &listing, const std::string &name, struct stat &st)
{
    auto made = listing.madeFiles.find(name);
    if (!listing.watched || made == listing.madeFiles.end() || !made->second)
        return false;
    memset(&st, 0, sizeof st);
    st.st_mode = S_IFREG | Real.createdMode;
    return true;
}

/* As ExistingSpelling, from the folder's kept listing while the folder's
 * state still matches it: a new name (what an installation mostly looks
 * up last) is then known missing without asking the file system for it.
 * False when no current listing is kept. */
bool SpellingFromKeptListing(const std::string &folder, const std::string &name, struct stat &st, std::string &spelling)
{
    auto known = Real.listings.find(folder);
    if (known == Real.listings.end())
        return false;
    Listing &listing = known->second;
    if (!ListingCurrent(listing, folder)) {
        Real.listings.erase(known);
        return false;
    }
    spelling = SpellingIn(listing, name);
    if (!spelling.empty() && KnownMadeFile(listing, spelling, st))
        return true;
    if (!spelling.empty() && lstat((folder + "/" + spelling).c_str(), &st) != 0)
        spelling.clear();
    return true;
}

/* The name in folder that NTFS would take for name: the same bytes when
 * they exist, else the one whose folded form matches; empty when none. */
std::string ExistingSpelling(const std::string &folder, const std::string &name, struct stat &st)
{
    if (lstat((folder + "/" + name).c_str(), &st) == 0)
        return name;
    const Listing *listing = CurrentListing(folder);
    if (listing == nullptr)
        return std::string();
    auto found = listing->byFolded.find(FoldedName(name));
    if (found == listing->byFolded.end() || lstat((folder + "/" + found->second).c_str(), &st) != 0)
        return std::string();
    return found->second;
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

/* RealHostPath within a call already started. */
static bool Resolve(WindowsPath &path, std::string &host, struct stat *found = nullptr, bool followLast = true)
{
    const std::string &root = DriveRealFolder(path.drive);
    if (root.empty())
        return false;
    host = root;
    size_t i = 0;
    struct stat st;
    for (; i < path.components.size(); i++) {
        std::string name;
        bool last = i + 1 == path.components.size();
        if (KnownFolder(host, path.components[i], name, st)) {
            path.components[i] = name;
            host += "/" + name;
            continue;
        }
        if (!last || !SpellingFromKeptListing(host, path.components[i], st, name))
            name = ExistingSpelling(host, path.components[i], st);
        if (name.empty())
            break; /* missing: this name and those below are new */
        if (S_ISDIR(st.st_mode) && Real.runOwnsDrives)
            RememberFolder(host, path.components[i], name);
        path.components[i] = name;
        host += "/" + name;
        if (S_ISLNK(st.st_mode) && (followLast || i + 1 < path.components.size())) {
            host = RealLocation(host);
            if (!Beneath(host, root) || lstat(host.c_str(), &st) != 0)
                return false;
        }
    }
    bool whole = i == path.components.size();
    for (; i < path.components.size(); i++)
        host += "/" + path.components[i];
    if (found != nullptr) {
        if (path.components.empty())
            whole = lstat(host.c_str(), &st) == 0;
        if (!whole)
            st.st_mode = 0; /* missing */
        *found = st;
    }
    return true;
}

bool RealHostPath(WindowsPath &path, std::string &host, struct stat *found, bool followLast)
{
    StartCall();
    return Resolve(path, host, found, followLast);
}

bool RealPathExists(WindowsPath path)
{
    StartCall();
    std::string host;
    struct stat st;
    return Resolve(path, host, &st) && st.st_mode != 0;
}

/* What stands for a file's volume and index on Windows: its device and
 * inode. */
static FileKey KeyOfState(const struct stat &st)
{
    return FileKey{(uint32_t)st.st_dev, (uint32_t)((uint64_t)st.st_ino >> 32), (uint32_t)st.st_ino};
}

bool RealFileIdentity(WindowsPath path, FileKey *identity)
{
    std::string host;
    struct stat st;
    if (!RealHostPath(path, host, &st) || !S_ISREG(st.st_mode))
        return false;
    /* A file this module made is known without a stat, and so without its
     * number. */
    if (st.st_ino == 0 && stat(host.c_str(), &st) != 0)
        return false;
    *identity = KeyOfState(st);
    return true;
}

bool RealHandleIdentity(const HostFile &file, FileKey *identity)
{
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *identity = KeyOfState(st);
    return true;
}

bool RealPathIsFolder(WindowsPath path)
{
    StartCall();
    std::string host;
    struct stat st;
    return Resolve(path, host, &st) && S_ISDIR(st.st_mode);
}

bool RealFolderHasMatch(WindowsPath folder, const std::string &pattern)
{
    StartCall();
    std::string host;
    struct stat st;
    if (!Resolve(folder, host, &st) || !S_ISDIR(st.st_mode))
        return false;
    std::string folded = FoldedName(pattern);
    if (WildcardMatches(folded, ".") || pattern == "*.*")
        return true; /* a listing always holds "." */
    const Listing *listing = CurrentListing(host);
    if (listing == nullptr)
        return false;
    for (const auto &name : listing->byFolded)
        if (WildcardMatches(folded, name.first))
            return true;
    return false;
}

FileHandle RealOpenRead(WindowsPath path)
{
    StartCall();
    std::string host;
    if (!Resolve(path, host))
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
    return NewHandle(file);
}

static FileHandle WriteHandle(int fd)
{
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    return NewHandle(file);
}

/* Opens a file for writing with the open mode that says how (truncated or
 * appended to); the drive's listing learns of a file the open makes. */
static FileHandle OpenRealForWriting(WindowsPath path, int mode)
{
    StartCall();
    std::string host;
    if (!Resolve(path, host))
        return NoFile;
    Listing *kept = ListingBeforeChange(host);
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode, 0644);
    if (fd < 0)
        return NoFile;
    NoteChange(kept, host, true);
    return WriteHandle(fd);
}

FileHandle RealCreateWrite(const WindowsPath &path)
{
    return OpenRealForWriting(path, O_TRUNC);
}

/* Opened without waiting: a FIFO's open would wait for its other end, for
 * ever if none comes.  Only a regular file is kept, then read or written
 * as any other (its descriptor back to blocking). */
FileHandle RealOpenRegular(WindowsPath path, bool append)
{
    std::string host;
    if (!RealHostPath(path, host))
        return NoFile;
    Listing *kept = append ? ListingBeforeChange(host) : nullptr;
    int mode = append ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY;
    int fd = open(host.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return NoFile;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, mode & O_APPEND) != 0) {
        close(fd);
        return NoFile;
    }
    if (append)
        NoteChange(kept, host, true);
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    return NewHandle(file);
}

bool RealCreateFolder(WindowsPath path)
{
    StartCall();
    std::string host;
    if (!Resolve(path, host))
        return false;
    Listing *kept = ListingBeforeChange(host);
    if (mkdir(host.c_str(), 0755) != 0)
        return false;
    NoteChange(kept, host, true);
    return true;
}

uint32_t RealRead(HostFile &file, void *buffer, uint32_t count)
{
    return Transfer(file.fd, (char *)buffer, count, false);
}

uint32_t RealWrite(HostFile &file, const void *buffer, uint32_t count)
{
    return Transfer(file.fd, (char *)buffer, count, true); /* write(2) only reads the buffer */
}

bool RealSeek(HostFile &file, uint32_t offset)
{
    return lseek(file.fd, (off_t)offset, SEEK_SET) >= 0;
}

uint64_t RealFileSize(const HostFile &file)
{
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return UINT64_MAX;
    return (uint64_t)st.st_size;
}

/* Whether files made without a name can be given one: the link goes
 * through /proc's name for the descriptor, which needs no privilege. */
static bool UnnamedFilesWork()
{
    static const bool work = access("/proc/self/fd", X_OK) == 0;
    return work;
}

/* The folder's kept listing (kept: as ListingBeforeChange gave it before
 * the change) learns of the file this module just made at host. */
static void NoteMadeFile(Listing *kept, const std::string &host)
{
    if (kept != nullptr && kept->watched)
        kept->madeFiles[LeafOf(host)] = false;
    NoteChange(kept, host, true);
}

/* Gives the file open at fd the name host, as a create of it would. */
static bool LinkUnnamed(int fd, const std::string &host)
{
    Listing *kept = ListingBeforeChange(host);
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    NoteMadeFile(kept, host);
    return true;
}

/* Lets go of a file made without a name: it is gone with its descriptor. */
static void ForgetUnnamed(std::map<std::string, int>::iterator file)
{
    close(file->second);
    Real.unnamed.erase(file);
}

/* A file made without a name stays open until it is renamed or deleted:
 * closed now, it would be gone. */
bool RealClose(HostFile &file)
{
    return file.unnamed || close(file.fd) == 0;
}

void ResetRealFiles()
{
    while (!Real.unnamed.empty())
        ForgetUnnamed(Real.unnamed.begin());
    Real = RealFilesState();
    ResetKnownFolders();
}

void HostNameCreatedFiles()
{
    Real.namedOnly = true;
}

void HostRunOwnsDrives()
{
    Real.runOwnsDrives = true;
    mode_t mask = umask(0);
    umask(mask);
    Real.createdMode = 0644 & ~mask;
    StartKnownFolders();
}

/* The file the exclusive create made stays open for the writes: opening
 * it again by name would look the path up once more, and a truncating
 * open makes ext4 flush the file at its close.  Made without a name where
 * the file system can (see the top of this file); the name is then taken
 * for this module's creates until the file is renamed or deleted. */
FileHandle RealCreateNew(WindowsPath path, bool &taken)
{
    StartCall();
    taken = false;
    std::string host;
    struct stat st;
    if (!Resolve(path, host, &st))
        return NoFile;
    if (st.st_mode != 0 || Real.unnamed.count(host) != 0) {
        taken = true; /* in this case or another */
        return NoFile;
    }
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = !Real.namedOnly && UnnamedFilesWork()
                  ? open(FolderOf(host).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644)
                  : -1;
    /* The first such file of a run is linked at once, at its temporary
     * name: a system that makes files without a name but will not link
     * them (a security policy, an odd /proc) then costs one named file,
     * never an entry that could not be put in place. */
    if (file.fd >= 0 && !Real.linkTried) {
        Real.linkTried = true;
        if (LinkUnnamed(file.fd, host))
            return NewHandle(file);
        close(file.fd);
        file.fd = -1;
        Real.namedOnly = true;
    }
    if (file.fd >= 0) {
        Real.unnamed[host] = file.fd;
        file.unnamed = true;
        return NewHandle(file);
    }
    Listing *kept = ListingBeforeChange(host);
    file.fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file.fd < 0) {
        taken = errno == EEXIST;
        return NoFile;
    }
    NoteMadeFile(kept, host);
    return NewHandle(file);
}

/* As MoveFileExW with MOVEFILE_REPLACE_EXISTING: a folder is not
 * replaced, nor a file with the read-only attribute (which Windows, and
 * Wine, give a file no one may write); a name that is a symbolic link is
 * replaced itself, never the file it leads to.  A file made without a
 * name is linked at the target when the target is missing; over an
 * existing target it is first given its temporary name and then renamed
 * as any file. */
bool RealReplaceFile(WindowsPath from, WindowsPath to, bool (*openElsewhere)(const WindowsPath &))
{
    StartCall();
    std::string source, target;
    struct stat sourceState, targetState, led;
    if (!Resolve(from, source, &sourceState, false))
        return false;
    auto unnamed = Real.unnamed.find(source);
    if (unnamed != Real.unnamed.end())
        sourceState.st_mode = S_IFREG; /* whatever another process put at its name */
    if (!S_ISREG(sourceState.st_mode) || !Resolve(to, target, &targetState, false) || S_ISDIR(targetState.st_mode))
        return false;
    if (S_ISREG(targetState.st_mode) && (targetState.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    if (S_ISLNK(targetState.st_mode) && stat(target.c_str(), &led) == 0 && S_ISDIR(led.st_mode))
        return false;
    /* A new name (what an installation mostly renames to) is known missing
     * from the kept listing: nothing needs opening to ask who has it open. */
    if (targetState.st_mode != 0 && openElsewhere(to))
        return false;
    if (unnamed != Real.unnamed.end()) {
        if (!LinkUnnamed(unnamed->second, targetState.st_mode == 0 ? target : source))
            return false; /* still held: the installer's delete lets it go */
        ForgetUnnamed(unnamed);
        if (targetState.st_mode == 0)
            return true;
    }
    Listing *sourceKept = ListingBeforeChange(source);
    Listing *targetKept = FolderOf(source) == FolderOf(target) ? sourceKept : ListingBeforeChange(target);
    if (rename(source.c_str(), target.c_str()) != 0)
        return false;
    if (sourceKept != nullptr && sourceKept == targetKept && !sourceKept->watched) {
        RemoveName(*sourceKept, LeafOf(source)); /* one folder: its state read once */
        AddName(*sourceKept, LeafOf(target));
        NoteNewState(sourceKept, FolderOf(target));
        return true;
    }
    NoteChange(sourceKept, source, false);
    NoteChange(targetKept, target, true);
    return true;
}

/* As DeleteFileA: a symbolic link is removed itself. */
bool RealDeleteFile(WindowsPath path)
{
    StartCall();
    std::string host;
    struct stat st;
    if (!Resolve(path, host, &st, false))
        return false;
    auto unnamed = Real.unnamed.find(host);
    if (unnamed != Real.unnamed.end()) {
        ForgetUnnamed(unnamed);
        return true;
    }
    if (st.st_mode == 0 || S_ISDIR(st.st_mode))
        return false;
    Listing *kept = ListingBeforeChange(host);
    if (unlink(host.c_str()) != 0)
        return false;
    NoteChange(kept, host, false);
    return true;
}
