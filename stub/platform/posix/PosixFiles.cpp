/* PosixFiles: the file and folder calls of the platform layer on a POSIX
 * host.  Each call reads its path (PosixPaths), counts itself
 * (PosixCounters) and goes to the file system the host chose: real files
 * under mapped folders (PosixRealFiles) or the memory file system
 * (PosixMemoryFs).  Handles of every kind share one table, kept here. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "PosixCounters.h"
#include "PosixHandles.h"
#include "PosixHost.h"
#include "PosixMachine.h"
#include "PosixMemoryFs.h"
#include "PosixPaths.h"
#include "PosixRealFiles.h"

namespace {

// A FileHandle is an index into this table. Closing resets a slot without removing it, so the
// other handles keep their numbers. NewHandle may grow the vector and move its elements, so a
// HostFile pointer taken before a call that opens a file must not be used after it.
std::vector<HostFile> Files;

HostFile *FileOf(FileHandle f)
{
    // NoFile is -1, so a handle from a failed open ends here as null, like an index past the table
    // or a closed slot.
    if (f < 0 || (size_t)f >= Files.size() || Files[(size_t)f].kind == KindFree)
        return nullptr;
    return &Files[(size_t)f];
}

bool PathExists(const WindowsPath &path)
{
    return MemoryModeOn() ? MemoryPathExists(path) : RealPathExists(path);
}

bool PathIsFolder(const WindowsPath &path)
{
    return MemoryModeOn() ? MemoryPathIsFolder(path) : RealPathIsFolder(path);
}

/* A path about to be written or created: on a drive the installer may write. */
bool ParseForWriting(const char *windowsPath, WindowsPath &path)
{
    // The drive is looked at only once the parse has succeeded and filled path in.
    return ParseOnDrive(windowsPath, path) && !IsReadOnlyDrive(path.drive);
}

bool HasWildcard(const std::string &s)
{
    return s.find_first_of("*?") != std::string::npos;
}

} // namespace

FileHandle NewHandle(const HostFile &file)
{
    // The lowest free slot is taken: with handles 0 and 1 open, closing 0 makes the next open
    // return 0 again. A handle number kept after its close can therefore come to mean another
    // file.
    for (size_t i = 0; i < Files.size(); i++)
        if (Files[i].kind == KindFree) {
            Files[i] = file;
            return (FileHandle)i;
        }
    Files.push_back(file);
    return (FileHandle)(Files.size() - 1);
}

void HostResetFiles()
{
    // The closes run first, while the table and the file systems behind it still stand. Each one
    // counts as a call, even on a free slot, so ResetCounters has to follow or the next run would
    // start with these calls on its account.
    for (size_t i = 0; i < Files.size(); i++)
        PlatformClose((FileHandle)i);
    Files.clear();
    ResetPaths();
    ResetMemoryFs();
    ResetRealFiles();
    ResetCounters();
    ResetMachine();
}

void HostMapDrive(char letter, const std::string &hostFolder, bool readOnly)
{
    MapDrive(letter, hostFolder, readOnly);
}

void HostSetCurrentFolder(const std::string &windowsPath)
{
    // Taken without looking for the folder, unlike PlatformSetCurrentFolder.
    SetCurrentFolderText(windowsPath);
}

bool HostResolve(const std::string &windowsPath, std::string &hostPath)
{
    WindowsPath path;
    return ParseOnDrive(windowsPath, path) && RealHostPath(path, hostPath);
}

bool HostResolveWindows(const std::string &windowsPath, std::string &resolved)
{
    WindowsPath path;
    if (!ParseOnDrive(windowsPath, path))
        return false;
    // The host path is not handed back: on real files only the success of the lookup counts, and
    // the answer is the text of path after it.
    std::string host;
    if (MemoryModeOn())
        SpellMemoryPath(path);
    else if (!RealHostPath(path, host))
        return false;
    resolved = WindowsPathText(path);
    return true;
}

int HostOpenFileCount()
{
    int open = 0;
    for (const HostFile &file : Files)
        open += file.kind != KindFree;
    return open;
}

FileHandle HostOpenMemory(const uint8_t *data, size_t size)
{
    HostFile file;
    file.kind = KindMemoryRead;
    // Only the pointer is kept, so the caller's bytes must outlive the handle.
    file.data = data;
    file.size = size;
    return NewHandle(file);
}

FileHandle HostCreateMemorySink(std::vector<uint8_t> *sink)
{
    HostFile file;
    file.kind = KindMemorySink;
    // The sink stays the caller's and must outlive the handle. It may be null: writes then report
    // full success and the bytes are dropped.
    file.sink = sink;
    return NewHandle(file);
}

FileHandle PlatformOpenRead(const char *windowsPath)
{
    CountCall();
    WindowsPath path;
    if (!ParseOnDrive(windowsPath, path))
        return NoFile;
    return MemoryModeOn() ? MemoryOpenRead(path) : RealOpenRead(path);
}

FileHandle PlatformCreateWrite(const char *windowsPath)
{
    CountCall();
    // Asked before the path is parsed, so a create with an unusable path also moves the count on.
    // PlatformCreateNew and an appending PlatformOpenRegular share this count: with the third
    // create set to fail, the third of these calls fails, whichever it is, and the fourth goes
    // through.
    if (InjectedFailure(HostCallCreate))
        return NoFile;
    WindowsPath path;
    if (!ParseForWriting(windowsPath, path))
        return NoFile;
    return MemoryModeOn() ? MemoryCreateWrite(path) : RealCreateWrite(path);
}

/* Whether a handle other than f is open on f's file. */
static bool OpenElsewhere(FileHandle f)
{
    // f must be open, as the result is used without a null test; the caller passes a probe it has
    // just opened.
    const HostFile *mine = FileOf(f);
    struct stat a, b;
    // Device and inode together name one real file, so two handles match even when they were
    // opened through different paths. Memory files are matched by their node instead.
    bool real = mine->fd >= 0 && fstat(mine->fd, &a) == 0;
    for (size_t i = 0; i < Files.size(); i++) {
        const HostFile &other = Files[i];
        if ((FileHandle)i == f || other.kind == KindFree)
            continue;
        if (mine->node != nullptr && other.node == mine->node)
            return true;
        if (real && other.fd >= 0 && fstat(other.fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return true;
    }
    return false;
}

/* A handle the host opened for itself, closed unseen by the counters and
 * the injected failures: Windows makes no such call. */
static void DropHandle(FileHandle f)
{
    HostFile *file = FileOf(f);
    // The descriptor has to be closed before the slot is overwritten, which would lose it.
    if (file->kind == KindDescriptor)
        RealClose(*file);
    *file = HostFile();
}

/* Whether the file at path is open through some handle: Windows refuses
 * to replace it then, or to open it for appending, as the stub opens
 * every file it reads without FILE_SHARE_WRITE, and none with
 * FILE_SHARE_DELETE. */
static bool OpenThroughHandle(const WindowsPath &path)
{
    // The file is opened a second time just to compare it with the table's other handles. A file
    // that cannot be opened, such as one that does not exist, counts as not open.
    FileHandle probe = MemoryModeOn() ? MemoryOpenRead(path) : RealOpenRegular(path, false);
    if (probe == NoFile)
        return false;
    bool open = OpenElsewhere(probe);
    // The probe sits in the shared table too; left there, it would show in HostOpenFileCount and
    // make the next test of this file find it open.
    DropHandle(probe);
    return open;
}

/* The log's open fails alike, and at the same call, as a file's create. */
FileHandle PlatformOpenRegular(const char *windowsPath, bool append)
{
    CountCall();
    if (append && InjectedFailure(HostCallCreate))
        return NoFile;
    WindowsPath path;
    // Appending needs a writable drive; reading the password file is also allowed from a read-only
    // one.
    if (!(append ? ParseForWriting(windowsPath, path) : ParseOnDrive(windowsPath, path)))
        return NoFile;
    if (append && OpenThroughHandle(path))
        return NoFile;
    if (!MemoryModeOn())
        return RealOpenRegular(path, append);
    return append ? MemoryOpenAppend(path) : MemoryOpenRead(path);
}

uint32_t PlatformRead(FileHandle f, void *buffer, uint32_t count)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0;
    switch (file->kind) {
    case KindMemoryNode: return MemoryRead(*file, buffer, count);
    case KindDescriptor: return RealRead(*file, buffer, count);
    case KindMemoryRead: {
        // PlatformSeek accepts an offset past the end, where the plain subtraction would wrap to a
        // huge size. With 100 bytes and the position at 90, a read of 64 gives 10, and the next
        // gives 0.
        size_t left = file->position < file->size ? file->size - file->position : 0;
        size_t n = count < left ? count : left;
        memcpy(buffer, file->data + file->position, n);
        file->position += n;
        return (uint32_t)n;
    }
    default: return 0;
    }
}

/* Set by the write that failed last, as the system's error code is. */
static PlatformFailure LastFailure = FailureOther;

static uint32_t WriteTo(HostFile *file, const void *buffer, uint32_t count)
{
    switch (file->kind) {
    case KindMemoryNode: return MemoryWrite(*file, buffer, count);
    case KindDescriptor: return RealWrite(*file, buffer, count);
    case KindMemorySink:
        if (file->sink != nullptr)
            file->sink->insert(file->sink->end(), (const uint8_t *)buffer, (const uint8_t *)buffer + count);
        return count;
    default: return 0;
    }
}

uint32_t PlatformWrite(FileHandle f, const void *buffer, uint32_t count)
{
    CountCall();
    HostFile *file = FileOf(f);
    // Cleared before the handle is tested, so a write to a closed handle does not report an older
    // reason.
    LastFailure = FailureOther;
    if (file == nullptr)
        return 0;
    // An injected failure comes before TakeWrite, so the refused bytes are neither counted as
    // offered nor charged to the write limit.
    if (InjectedFailure(HostCallWrite)) {
        LastFailure = InjectedWriteFailure();
        return 0;
    }
    // With a limit of 100 bytes and 80 already taken, a write of 30 is cut to 20: those 20 are
    // written and returned, and the failure reads as a full disk.
    uint32_t allowed = TakeWrite(count);
    // A successful system call leaves errno alone, so an old ENOSPC would otherwise be blamed on
    // this write.
    errno = 0;
    uint32_t put = WriteTo(file, buffer, allowed);
    if (allowed < count)
        LastFailure = FailureDiskFull;
    else if (errno == ENOSPC || errno == EDQUOT)
        LastFailure = FailureDiskFull;
    else if (errno == EACCES || errno == EPERM || errno == EROFS)
        LastFailure = FailureAccessDenied;
    return put;
}

PlatformFailure PlatformLastFailure()
{
    // PlatformWrite and PlatformCreateNew both start by setting this to FailureOther, so the
    // reason must be read before the next call to either.
    return LastFailure;
}

/* A create is the one kind of call that an injected create failure
 * refuses. */
FileHandle PlatformCreateNew(const char *windowsPath)
{
    CountCall();
    LastFailure = FailureOther;
    if (InjectedFailure(HostCallCreate))
        return NoFile;
    WindowsPath path;
    if (!ParseForWriting(windowsPath, path))
        return NoFile;
    if (!MemoryModeOn()) {
        bool taken;
        FileHandle made = RealCreateNew(path, taken);
        // taken is read whether or not a handle came back, so RealCreateNew has to set it on every
        // path.
        if (taken)
            LastFailure = FailureNameTaken;
        return made;
    }
    // Zero means the name is taken, a negative result is any other failure, and a positive one
    // means the file now exists; MemoryCreateWrite then opens that new file to give the handle.
    int made = MemoryCreateNewFile(path);
    if (made == 0)
        LastFailure = FailureNameTaken;
    if (made <= 0)
        return NoFile;
    return MemoryCreateWrite(path);
}

bool PlatformSeek(FileHandle f, uint32_t offset)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    if (file->kind == KindDescriptor)
        return RealSeek(*file, offset);
    // No check against the size is made. A sink ignores the position, as its writes go to the end.
    file->position = (size_t)offset;
    return true;
}

uint64_t PlatformFileSize(FileHandle f)
{
    CountCall();
    HostFile *file = FileOf(f);
    // The largest value marks a bad handle, since 0 is the size of an empty file.
    if (file == nullptr)
        return UINT64_MAX;
    switch (file->kind) {
    case KindMemoryNode: return MemoryFileSize(*file);
    case KindDescriptor: return RealFileSize(*file);
    case KindMemorySink: return file->sink != nullptr ? file->sink->size() : 0;
    default: return file->size; /* host-owned bytes */
    }
}

bool PlatformClose(FileHandle f)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    /* An injected failure still closes the handle, as CloseHandle does. */
    bool ok = !InjectedFailure(HostCallClose);
    // RealClose stands on the left of the && so that the descriptor is closed even when the
    // injected failure has already made ok false.
    if (file->kind == KindDescriptor)
        ok = RealClose(*file) && ok;
    *file = HostFile();
    return ok;
}

bool PlatformReplaceFile(const char *from, const char *to)
{
    CountCall();
    if (InjectedFailure(HostCallRename))
        return false;
    WindowsPath source, target;
    if (!ParseForWriting(from, source) || !ParseForWriting(to, target))
        return false;
    // OpenThroughHandle is private to the handle table's side, so the real file system gets it as
    // an argument; for memory files the target is tested here, before anything moves.
    if (!MemoryModeOn())
        return RealReplaceFile(source, target, OpenThroughHandle);
    return !OpenThroughHandle(target) && MemoryReplaceFile(source, target);
}

bool PlatformDeleteFile(const char *windowsPath)
{
    CountCall();
    WindowsPath path;
    if (!ParseForWriting(windowsPath, path))
        return false;
    return MemoryModeOn() ? MemoryDeleteFile(path) : RealDeleteFile(path);
}

bool PlatformFileIdentity(const char *windowsPath, FileKey *identity)
{
    CountCall();
    WindowsPath path;
    if (!ParseOnDrive(windowsPath, path))
        return false;
    return MemoryModeOn() ? MemoryFileIdentity(path, identity) : RealFileIdentity(path, identity);
}

bool PlatformHandleIdentity(FileHandle f, FileKey *identity)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    if (file->kind == KindMemoryNode)
        return MemoryHandleIdentity(*file, identity);
    // Host-owned bytes and sinks are no files of the file system, so they have no identity and
    // give false.
    return file->kind == KindDescriptor && RealHandleIdentity(*file, identity);
}

bool PlatformFindFirst(const char *pattern)
{
    CountCall();
    std::string p = pattern;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    size_t cut = p.find_last_of("\\:");
    std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
    WindowsPath path;
    // Only the last part is searched for wildcards; without one this is a plain existence test,
    // true for a file or a folder.
    if (!HasWildcard(last))
        return ParseOnDrive(p, path) && PathExists(path);
    std::string folder = cut == std::string::npos ? std::string(".") : p.substr(0, cut + 1);
    if (!ParseOnDrive(folder, path))
        return false;
    return MemoryModeOn() ? MemoryFolderHasMatch(path, last) : RealFolderHasMatch(path, last);
}

bool PlatformCreateFolder(const char *windowsPath)
{
    CountCall();
    WindowsPath path;
    if (!ParseForWriting(windowsPath, path))
        return false;
    return MemoryModeOn() ? MemoryCreateFolder(path) : RealCreateFolder(path);
}

void PlatformCurrentFolder(char *buffer, int size)
{
    // With a size of 0, size - 1 as a size_t would wrap to a huge limit and the copy would overrun
    // the buffer.
    if (size <= 0)
        return;
    const std::string &folder = CurrentFolderText();
    size_t n = folder.size() < (size_t)size - 1 ? folder.size() : (size_t)size - 1;
    memcpy(buffer, folder.data(), n);
    buffer[n] = 0;
}

bool PlatformSetCurrentFolder(const char *windowsPath)
{
    CountCall();
    WindowsPath path;
    // The folder must exist before the text changes, so a failed call leaves the current folder as
    // it was.
    if (!ParseOnDrive(windowsPath, path) || !PathIsFolder(path))
        return false;
    SetCurrentFolderText(windowsPath);
    return true;
}
