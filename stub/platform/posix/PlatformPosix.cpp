/* PlatformPosix: the file, folder, registry and program calls of the
 * platform layer on a POSIX host, over drive letters mapped to host folders
 * (see PosixHost.h).  The dialog side is in HeadlessUi.cpp.
 *
 * Besides real files there is a memory file system for fuzzing and the
 * damage sweeps: the same path resolution, but files and folders live in a
 * map keyed by the resolved Windows path, so a run costs no system call and
 * what it touched can be read off the map's keys. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "PosixHost.h"

// Defined in HeadlessUi.cpp. PlatformStartProgram calls it, so a started command goes into the
// same transcript as the dialogs.
void HeadlessRecordRun(const std::string &command, const std::string &folder);

namespace {

/* Files opened for reading are mapped into memory, so the walk's many small
 * reads and seeks cost no system call; files being written go through
 * their descriptor. */
enum HostFileKind { KindFree, KindDescriptor, KindMemoryRead, KindMemorySink, KindMapped, KindMemoryNode };

/* A file of the memory file system.  Its bytes are its own, or (for a large
 * installer) memory the host owns.  Past the content limit only the size
 * grows, and reads of the part not kept give zeros. */
struct MemoryData {
    // The part of the content that is kept. Writes stop adding to it at MemoryContentLimit, while
    // HostMemoryPutFile stores its text whole.
    std::vector<uint8_t> bytes;
    // When not null, the content lives here and bytes stays unused. The memory is neither copied
    // nor freed, so its owner must keep it alive while a node or an open handle still refers to
    // it.
    const uint8_t *external = nullptr;
    // The length the file reports. It can exceed bytes.size(), and ReadMemoryNode fills the
    // difference with zeros.
    uint64_t size = 0;
};

// The data is shared with the open handles, so a handle goes on working after its node is deleted,
// moved or replaced. A node made as a folder has null data, so folder must be tested before data
// is followed.
struct MemoryNode {
    bool folder = false;
    std::shared_ptr<MemoryData> data;
};

// The kind decides which fields count. A descriptor keeps its position in the kernel; mapped
// files, host memory and memory nodes use position; a sink only ever appends.
struct HostFile {
    HostFileKind kind = KindFree;
    int fd = -1;
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t position = 0;
    std::vector<uint8_t> *sink = nullptr;
    std::shared_ptr<MemoryData> node;
};

// A FileHandle is an index into this vector. Closed entries stay as KindFree and are used again,
// so a handle kept after its close may come to mean another file.
std::vector<HostFile> Files;
std::map<char, std::string> Drives;
std::map<char, bool> ReadOnlyDrives;
std::string TempFolder = "C:\\Temp\\";
std::string CurrentFolder = "C:\\";
std::string OwnPath = "S:\\setup.exe";
bool HasProgramFiles = true;
std::string ProgramFiles = "C:\\Program Files";
// Negative means no limit. The budget is shared by the writes to all files, as the free space of
// one disk would be.
int64_t WriteLimit = -1;
int64_t BytesWritten = 0;
HostCounters Counters;
// Zero means no limit.
uint64_t CallLimit = 0;

std::string SystemFolder = "Y:\\System32";
// Calls of each kind since the last reset, and next to it the number of the call that must fail,
// counted from 1, with 0 for none.
uint64_t KindCalls[HostCallKinds];
uint64_t KindFailing[HostCallKinds];
// Set back by HostResetFiles, so equal runs get equal temporary names.
uint64_t TempFileSerial = 0;

bool MemoryMode = false;
uint64_t MemoryContentLimit = UINT64_MAX;
/* Keyed by the resolved Windows path: "C:\" for a root, "C:\a\b" below. */
std::map<std::string, MemoryNode> MemoryNodes;

const size_t MaxPath = 260;

/* Every file-system call counts; past the host's limit the run is stopped
 * hard, so a walk that never ends shows up as a crash, not as a slow test. */
void CountCall()
{
    // Counted before the test: with a limit of 1000 the thousandth call still goes through and the
    // next one aborts.
    Counters.calls++;
    if (CallLimit != 0 && Counters.calls > CallLimit) {
        fprintf(stderr, "platform: more than %llu file-system calls in one run\n", (unsigned long long)CallLimit);
        abort();
    }
}

/* Counts a call of an injectable kind; true when this one must fail. */
bool InjectedFailure(HostCallKind kind)
{
    // Counts even when no failure is planned, so a first run without one tells how many calls
    // there are to fail in turn. The test is for equality: with 3 set, calls 1 and 2 pass, the
    // third fails and the fourth passes again.
    KindCalls[kind]++;
    return KindFailing[kind] != 0 && KindCalls[kind] == KindFailing[kind];
}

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
    // Done before anything else looks at the path, so "//server" is refused like "\\server" and
    // the splitting below knows one separator only.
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
            // With "C:\a" as the current folder, "C:x" becomes "\a\x" here; if the current folder
            // is on another drive it becomes "\x".
            rest = base + "\\" + rest;
        }
    } else {
        drive = HasDrive(cwd) ? UpperAscii(cwd[0]) : 'C';
        // A leading backslash starts at the drive's root. Otherwise the current folder without its
        // two-character drive prefix goes in front, so that folder must begin with a drive.
        rest = (!p.empty() && p[0] == '\\') ? p : cwd.substr(2) + "\\" + p;
    }
    components.clear();
    size_t start = 0;
    // The bound is inclusive so that a final backslash yields one more, empty component, which is
    // skipped. After the last component start is size + 1, which ends the loop.
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string c = rest.substr(start, end - start);
        start = end + 1;
        if (c.empty() || c == ".")
            continue;
        /* ".. " and "..." are taken as ".." once their trailing dots and
         * spaces are gone: the more dangerous reading, which the
         * installer's own check assumes, so a host run shows it escaping. */
        if (c.compare(0, 2, "..") == 0 && c.find_first_not_of(". ") == std::string::npos) {
            // At the root there is nothing left to take away, so "C:\a\..\..\b" ends as "C:\b" and
            // no path climbs above the folder its drive is mapped to.
            if (!components.empty())
                components.pop_back();
            continue;
        }
        /* Characters no Windows file name may hold: opening fails there, so
         * it fails here too instead of making a file Windows never would. */
        for (unsigned char ch : c)
            if (ch < 0x20 || strchr("<>\"|?*", ch) != nullptr)
                return false;
        // Windows drops trailing dots and spaces, so "setup.exe. " must reach the same file as
        // "setup.exe". This comes after the ".." test, which needs the dots still in place.
        while (!c.empty() && (c.back() == '.' || c.back() == ' '))
            c.pop_back();
        // A component made only of spaces is empty by now and vanishes from the path.
        if (!c.empty())
            components.push_back(c);
    }
    return true;
}

// Null for NoFile, for an index out of range and for a closed entry; the callers turn that into
// their failure result. The pointer holds only until NewHandle adds to the vector or
// HostResetFiles clears it.
HostFile *FileOf(FileHandle f)
{
    if (f < 0 || (size_t)f >= Files.size() || Files[(size_t)f].kind == KindFree)
        return nullptr;
    return &Files[(size_t)f];
}

// Takes the lowest free entry before growing the vector, which keeps the table as small as the
// largest number of files open at once.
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

// Uses stat, so a link to a folder counts as a folder. A path that cannot be examined counts as
// none.
bool IsDirectory(const std::string &hostPath)
{
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

/* A path that opens: on a mapped drive and shorter than MAX_PATH. */
static bool ResolveOnDrive(const std::string &windowsPath, char &drive, std::vector<std::string> &components)
{
    if (!FullWindowsPath(windowsPath, drive, components) || Drives.find(drive) == Drives.end())
        return false;
    // Each component counts with one more byte beside it: "C:\a\b" gives 3 + 2 + 2 = 7. The
    // lengths are in bytes.
    size_t length = 3; /* "C:\\" */
    for (const std::string &c : components)
        length += c.size() + 1;
    return length < MaxPath;
}

// The one spelling under which the memory file system knows a path. Drive C with no components
// gives "C:\", and with a and b it gives "C:\a\b".
static std::string MemoryKey(char drive, const std::vector<std::string> &components)
{
    std::string key(1, drive);
    key += ':';
    for (const std::string &c : components)
        key += "\\" + c;
    if (components.empty())
        key += '\\';
    return key;
}

// Only translates: whether anything exists at the result is left to the caller. On failure
// hostPath is not touched.
bool HostResolve(const std::string &windowsPath, std::string &hostPath)
{
    char drive;
    std::vector<std::string> components;
    if (!ResolveOnDrive(windowsPath, drive, components))
        return false;
    hostPath = Drives[drive];
    for (const std::string &c : components)
        hostPath += "/" + c;
    return true;
}

// Brings different spellings of a path to one text: "c:/a/./b/../x" gives "C:\a\x". It works in
// both modes, but the drive must be mapped even when no real file is used.
bool HostResolveWindows(const std::string &windowsPath, std::string &resolved)
{
    char drive;
    std::vector<std::string> components;
    if (!ResolveOnDrive(windowsPath, drive, components))
        return false;
    resolved = MemoryKey(drive, components);
    return true;
}

void HostResetFiles()
{
    // Closing comes first, because it releases the mappings and descriptors that clearing the
    // vector would lose. The closes count as calls themselves, so the counters are set back only
    // afterwards.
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
    Counters = HostCounters();
    CallLimit = 0;
    MemoryMode = false;
    MemoryContentLimit = UINT64_MAX;
    MemoryNodes.clear();
    SystemFolder = "Y:\\System32";
    for (int k = 0; k < HostCallKinds; k++)
        KindCalls[k] = KindFailing[k] = 0;
    TempFileSerial = 0;
}

void HostSetSystemFolder(const std::string &windowsPath)
{
    SystemFolder = windowsPath;
}

// The number counts from the last reset, not from this call, since KindCalls is left as it is.
void HostFailCall(HostCallKind kind, uint64_t nth)
{
    KindFailing[kind] = nth;
}

uint64_t HostCallCount(HostCallKind kind)
{
    return KindCalls[kind];
}

// Mapping a letter again replaces its folder and its read-only mark. Both maps are set together,
// so a mapped drive has an entry in each.
void HostMapDrive(char letter, const std::string &hostFolder, bool readOnly)
{
    Drives[UpperAscii(letter)] = hostFolder;
    ReadOnlyDrives[UpperAscii(letter)] = readOnly;
}

/* Resolves a path that is about to be written or created: the host path,
 * or in the memory file system its key. */
static bool ResolveForWriting(const std::string &windowsPath, std::string &hostPath)
{
    char drive;
    std::vector<std::string> components;
    // A read-only drive fails here, before any system call, so the creating, replacing and
    // deleting routines refuse it alike in both modes.
    if (!ResolveOnDrive(windowsPath, drive, components) || ReadOnlyDrives[drive])
        return false;
    if (MemoryMode)
        return HostResolveWindows(windowsPath, hostPath);
    return HostResolve(windowsPath, hostPath);
}

/* ---- The memory file system ---- */

static bool IsMemoryRoot(const std::string &key)
{
    // "C:\" is the only shape of key with three characters, as a key with a component has at least
    // four, such as "C:\a".
    return key.size() == 3;
}

static std::string MemoryParent(const std::string &key)
{
    size_t cut = key.find_last_of('\\');
    // The cut at 2 is the backslash of the root, which belongs to the root's key: "C:\a" gives
    // "C:\", while "C:\a\b" is cut at 4 and gives "C:\a". A root gives itself, so a caller going
    // upwards must stop there.
    return cut == 2 ? key.substr(0, 3) : key.substr(0, cut);
}

static MemoryNode *FindMemoryNode(const std::string &key)
{
    auto found = MemoryNodes.find(key);
    return found == MemoryNodes.end() ? nullptr : &found->second;
}

/* A drive root always exists, as a folder. */
static bool IsMemoryFolder(const std::string &key)
{
    if (IsMemoryRoot(key))
        return true;
    // The node pointer leads into a std::map, so adding other nodes leaves it valid; only erasing
    // this node ends it.
    MemoryNode *node = FindMemoryNode(key);
    return node != nullptr && node->folder;
}

static bool MemoryExists(const std::string &key)
{
    return IsMemoryRoot(key) || FindMemoryNode(key) != nullptr;
}

// Puts fresh data under the key whatever was there. Handles open on the former data keep it
// through their shared pointer. The folder above is the caller's concern.
static std::shared_ptr<MemoryData> PutMemoryFile(const std::string &key)
{
    MemoryNode node;
    node.data = std::make_shared<MemoryData>();
    MemoryNodes[key] = node;
    return node.data;
}

void HostUseMemoryFileSystem(bool on)
{
    MemoryMode = on;
}

void HostMemoryContentLimit(uint64_t bytes)
{
    // Holds for the writes that follow; content already kept is not cut.
    MemoryContentLimit = bytes;
}

bool HostMemoryPutFolder(const std::string &windowsPath)
{
    std::string key;
    if (!HostResolveWindows(windowsPath, key))
        return false;
    // Goes up first, so for "C:\a\b" the node "C:\a" is made before its child. The recursion ends
    // at the root, which needs no node of its own.
    if (!IsMemoryRoot(key))
        HostMemoryPutFolder(MemoryParent(key));
    if (!IsMemoryRoot(key))
        MemoryNodes[key].folder = true;
    return true;
}

static bool PutMemoryFileUnder(const std::string &windowsPath, std::shared_ptr<MemoryData> &data)
{
    std::string key;
    if (!HostResolveWindows(windowsPath, key) || IsMemoryRoot(key))
        return false;
    // Makes the folders above, because opening for writing and searching both ask for a folder
    // node and would fail under a file whose parents are missing.
    HostMemoryPutFolder(MemoryParent(key));
    data = PutMemoryFile(key);
    return true;
}

bool HostMemoryPutFile(const std::string &windowsPath, const std::string &bytes)
{
    std::shared_ptr<MemoryData> data;
    if (!PutMemoryFileUnder(windowsPath, data))
        return false;
    data->bytes.assign(bytes.begin(), bytes.end());
    data->size = bytes.size();
    return true;
}

bool HostMemoryPutExternalFile(const std::string &windowsPath, const uint8_t *bytes, size_t size)
{
    std::shared_ptr<MemoryData> data;
    if (!PutMemoryFileUnder(windowsPath, data))
        return false;
    // Only the pointer is stored, which spares a large installer a copy in each run.
    data->external = bytes;
    data->size = size;
    return true;
}

// Items come in the order of their keys. The pointers to content lead into the nodes themselves,
// so they must be used before the file system changes again.
std::vector<HostMemoryItem> HostMemoryItems()
{
    std::vector<HostMemoryItem> items;
    for (const auto &entry : MemoryNodes) {
        HostMemoryItem item;
        item.path = entry.first;
        item.folder = entry.second.folder;
        if (!item.folder) {
            const MemoryData &data = *entry.second.data;
            item.size = data.size;
            // Content is handed out only when it is held whole; for external memory or a file cut
            // by the content limit, only the size tells about it.
            if (data.external == nullptr && data.bytes.size() == data.size)
                item.bytes = &data.bytes;
        }
        items.push_back(item);
    }
    return items;
}

static FileHandle OpenMemoryRead(const char *path)
{
    std::string key;
    if (!HostResolveWindows(path, key))
        return NoFile;
    MemoryNode *node = FindMemoryNode(key);
    if (node == nullptr || node->folder)
        return NoFile;
    HostFile file;
    file.kind = KindMemoryNode;
    // Shares the data and does not copy it, so this handle sees what another one writes to the
    // same file later.
    file.node = node->data;
    return NewHandle(file);
}

/* CREATE_ALWAYS: the folder above must exist and the name must not be a
 * folder; an existing file is truncated in place. */
static FileHandle CreateMemoryWrite(const std::string &key)
{
    if (IsMemoryFolder(key) || !IsMemoryFolder(MemoryParent(key)))
        return NoFile;
    MemoryNode *node = FindMemoryNode(key);
    std::shared_ptr<MemoryData> data;
    // External bytes belong to the host and cannot be cleared, so such a file gets new data of its
    // own. Other files keep their data object, and handles already open on them see the
    // truncation.
    if (node != nullptr && node->data->external == nullptr) {
        data = node->data;
        data->bytes.clear();
        data->size = 0;
    } else {
        data = PutMemoryFile(key);
    }
    HostFile file;
    file.kind = KindMemoryNode;
    file.node = data;
    return NewHandle(file);
}

static uint32_t ReadMemoryNode(HostFile &file, void *buffer, uint32_t count)
{
    MemoryData &data = *file.node;
    // A seek may have gone past the end; without this test the unsigned subtraction would wrap to
    // a huge count.
    uint64_t left = file.position < data.size ? data.size - file.position : 0;
    uint32_t n = count < left ? count : (uint32_t)left;
    const uint8_t *from = data.external != nullptr ? data.external : data.bytes.data();
    uint64_t held = data.external != nullptr ? data.size : data.bytes.size();
    // With size 100, 60 bytes held, position 50 and count 30, n is 30: 10 bytes are copied, 20 are
    // filled with zeros, and the position moves to 80.
    uint32_t copied = file.position >= held ? 0 : (uint32_t)(held - file.position < n ? held - file.position : n);
    if (copied > 0)
        memcpy(buffer, from + file.position, copied);
    memset((uint8_t *)buffer + copied, 0, n - copied);
    file.position += n;
    return n;
}

static uint32_t WriteMemoryNode(HostFile &file, const void *buffer, uint32_t count)
{
    MemoryData &data = *file.node;
    // External memory is read only; the 0 reads as a failed write.
    if (data.external != nullptr)
        return 0;
    uint64_t end = file.position + count;
    // With a limit of 10, position 8 and count 6, end is 14 and keptEnd 10: two bytes are stored,
    // yet size and position become 14 and the caller is told that all 6 were written.
    uint64_t keptEnd = end < MemoryContentLimit ? end : MemoryContentLimit;
    if (keptEnd > file.position) {
        // Growing also fills a gap left by a seek past the end with zeros.
        if (data.bytes.size() < keptEnd)
            data.bytes.resize(keptEnd);
        memcpy(data.bytes.data() + file.position, buffer, keptEnd - file.position);
    }
    if (end > data.size)
        data.size = end;
    file.position = end;
    return count;
}

static bool MemoryFindFirst(const std::string &folder, const std::string &last)
{
    std::string key;
    if (!HostResolveWindows(folder, key) || !IsMemoryFolder(key))
        return false;
    // A folder's listing holds "." even when the folder is empty, so "*" matches at once. "*.*" is
    // named apart because on Windows it matches names without a dot, which fnmatch would refuse.
    if (fnmatch(last.c_str(), ".", 0) == 0 || last == "*.*")
        return true;
    std::string prefix = IsMemoryRoot(key) ? key : key + "\\";
    // The map is sorted, so the keys with this prefix stand together and the first one without it
    // ends the search.
    for (auto it = MemoryNodes.lower_bound(prefix); it != MemoryNodes.end(); ++it) {
        const std::string &k = it->first;
        if (k.compare(0, prefix.size(), prefix) != 0)
            break;
        std::string name = k.substr(prefix.size());
        // A further backslash means the entry lies in a subfolder, which a search of this folder
        // does not list.
        if (name.find('\\') == std::string::npos && fnmatch(last.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

void HostSetTempFolder(const std::string &windowsPath)
{
    TempFolder = windowsPath;
}

void HostSetCurrentFolder(const std::string &windowsPath)
{
    CurrentFolder = windowsPath;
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
    // The budget starts anew here, so what was written before does not use it up.
    BytesWritten = 0;
}

HostCounters HostRunCounters()
{
    return Counters;
}

int HostOpenFileCount()
{
    int open = 0;
    for (const HostFile &file : Files)
        open += file.kind != KindFree;
    return open;
}

void HostSetCallLimit(uint64_t calls)
{
    CallLimit = calls;
}

FileHandle HostOpenMemory(const uint8_t *data, size_t size)
{
    HostFile file;
    file.kind = KindMemoryRead;
    // Not copied: the memory must outlive the handle.
    file.data = data;
    file.size = size;
    return NewHandle(file);
}

FileHandle HostCreateMemorySink(std::vector<uint8_t> *sink)
{
    HostFile file;
    file.kind = KindMemorySink;
    // The sink may be null; the bytes are then dropped but still reported as written.
    file.sink = sink;
    return NewHandle(file);
}

FileHandle PlatformOpenRead(const char *path)
{
    CountCall();
    if (MemoryMode)
        return OpenMemoryRead(path);
    std::string host;
    if (!HostResolve(path, host))
        return NoFile;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NoFile;
    struct stat st;
    // POSIX lets a directory be opened for reading, which must fail here as it does on Windows.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return NoFile;
    }
    HostFile file;
    file.kind = KindDescriptor;
    file.fd = fd;
    // An empty file cannot be mapped, as mmap refuses a length of 0. It stays a plain descriptor,
    // and so does a file whose mapping fails; PlatformRead serves both.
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
    CountCall();
    // Tested before the path is used, so an injected failure neither creates nor truncates a file.
    if (InjectedFailure(HostCallCreate))
        return NoFile;
    std::string host;
    if (!ResolveForWriting(path, host))
        return NoFile;
    if (MemoryMode)
        return CreateMemoryWrite(host);
    // O_NOFOLLOW makes the open fail when the last component is a link, so nothing is written
    // through it to a place outside the mapped folder. Links among the folders above are still
    // followed.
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
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0;
    if (file->kind == KindMemoryNode)
        return ReadMemoryNode(*file, buffer, count);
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
    // One read may return less than asked for, so it goes on until the count is full or the file
    // ends. A signal only repeats the call; after another error the bytes read so far are
    // returned.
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
    // With a limit of 100 and 90 bytes written, a write of 30 is cut to 10 and the next gets 0, as
    // on a disk that fills up in the middle of a write.
    int64_t room = WriteLimit - BytesWritten;
    if (room <= 0)
        return 0;
    return room < count ? (uint32_t)room : count;
}

uint32_t PlatformWrite(FileHandle f, const void *buffer, uint32_t count)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return 0;
    // Counts what the caller asked to write, before an injected failure or the write limit takes
    // its part.
    Counters.bytesOffered += count;
    if (InjectedFailure(HostCallWrite))
        return 0;
    count = AllowedByWriteLimit(count);
    BytesWritten += count;
    if (file->kind == KindMemoryNode)
        return WriteMemoryNode(*file, buffer, count);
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
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr || offset < 0)
        return -1;
    if (file->kind == KindDescriptor)
        return lseek(file->fd, offset, SEEK_SET) < 0 ? -1 : offset;
    // No check against the size: past the end a read gives 0 bytes. A sink ignores the position.
    file->position = (size_t)offset;
    return offset;
}

uint64_t PlatformFileSize(FileHandle f)
{
    CountCall();
    HostFile *file = FileOf(f);
    // The largest value stands for failure, since 0 is the size of an empty file.
    if (file == nullptr)
        return UINT64_MAX;
    if (file->kind == KindMemoryNode)
        return file->node->size;
    // Asked afresh each time, because a file being written grows; a mapped file keeps the size it
    // had when opened.
    if (file->kind == KindDescriptor) {
        struct stat st;
        if (fstat(file->fd, &st) != 0)
            return UINT64_MAX;
        return (uint64_t)st.st_size;
    }
    if (file->kind == KindMemorySink)
        return file->sink != nullptr ? file->sink->size() : 0;
    return file->size; /* memory and mapped files */
}

bool PlatformClose(FileHandle f)
{
    CountCall();
    HostFile *file = FileOf(f);
    if (file == nullptr)
        return false;
    // An injected failure only changes the result. The mapping and the descriptor are released all
    // the same, so a test of a failing close leaves nothing open.
    bool ok = !InjectedFailure(HostCallClose);
    if (file->kind == KindMapped)
        munmap((void *)file->data, file->size);
    // A mapped file still holds its descriptor, so both kinds have one to close.
    if (file->kind == KindDescriptor || file->kind == KindMapped)
        ok = close(file->fd) == 0 && ok;
    *file = HostFile();
    return ok;
}

void *PlatformAllocate(uint32_t size)
{
    if (InjectedFailure(HostCallAllocate))
        return nullptr;
    // malloc may return null for a size of 0, which callers would take for a lack of memory.
    return malloc(size == 0 ? 1 : size);
}

void PlatformRelease(void *p)
{
    free(p);
}

/* As GetTempFileNameA: "<folder>\\sfx<hex>.tmp", a name no file holds yet,
 * created empty at once. */
bool PlatformCreateTempFileIn(const char *folder, char *buffer)
{
    CountCall();
    // Set first, so each failing return leaves an empty text.
    buffer[0] = 0;
    if (InjectedFailure(HostCallTempFile))
        return false;
    std::string base = folder;
    // MaxPath - 14 is 246. With a backslash, at most 11 characters of "sfxFFFF.tmp" and the NUL,
    // the path takes at most 259 bytes, so a buffer of MaxPath bytes holds it; no size is passed
    // to check against.
    if (base.size() > MaxPath - 14)
        return false; /* GetTempFileNameA's limit for the folder */
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += '\\';
    for (int attempt = 0; attempt < 65535; attempt++) {
        char leaf[32];
        // The mask keeps the number to four hexadecimal digits, on which the length limit above
        // relies. After 0xFFFF it starts again at 0.
        snprintf(leaf, sizeof leaf, "sfx%llX.tmp", (unsigned long long)(++TempFileSerial & 0xFFFF));
        std::string path = base + leaf;
        std::string host;
        if (!ResolveForWriting(path, host))
            return false;
        if (MemoryMode) {
            if (MemoryExists(host))
                continue;
            if (!IsMemoryFolder(MemoryParent(host)))
                return false;
            PutMemoryFile(host);
        } else {
            // O_EXCL makes the test for a free name and its creation one step, so two programs
            // cannot both get the same file.
            int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return false;
            close(fd);
        }
        memcpy(buffer, path.c_str(), path.size() + 1);
        return true;
    }
    return false;
}

bool PlatformReplaceFile(const char *from, const char *to)
{
    CountCall();
    if (InjectedFailure(HostCallRename))
        return false;
    std::string source, target;
    if (!ResolveForWriting(from, source) || !ResolveForWriting(to, target))
        return false;
    if (!MemoryMode) {
        if (IsDirectory(target))
            return false;
        // rename replaces an existing target in one step. It fails when the two drives are mapped
        // to folders on different host file systems.
        return rename(source.c_str(), target.c_str()) == 0;
    }
    MemoryNode *node = FindMemoryNode(source);
    if (node == nullptr || node->folder || IsMemoryFolder(target) || !IsMemoryFolder(MemoryParent(target)))
        return false;
    // Copied before the erase, which ends the pointer. Erasing before storing also leaves the file
    // in place when source and target are the same key.
    MemoryNode moved = *node;
    MemoryNodes.erase(source);
    MemoryNodes[target] = moved;
    return true;
}

bool PlatformDeleteFile(const char *path)
{
    CountCall();
    std::string host;
    if (!ResolveForWriting(path, host))
        return false;
    if (!MemoryMode)
        return !IsDirectory(host) && unlink(host.c_str()) == 0;
    MemoryNode *node = FindMemoryNode(host);
    if (node == nullptr || node->folder)
        return false;
    MemoryNodes.erase(host);
    return true;
}

static bool HasWildcard(const std::string &s)
{
    return s.find_first_of("*?") != std::string::npos;
}

bool PlatformFindFirst(const char *pattern)
{
    CountCall();
    std::string p = pattern;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    // The colon counts as a separator too, so "C:*.txt" splits into the folder "C:" and the
    // pattern "*.txt".
    size_t cut = p.find_last_of("\\:");
    std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
    // A pattern without wildcards is a plain existence test, and folders count as existing.
    if (!HasWildcard(last)) {
        std::string host;
        struct stat st;
        if (MemoryMode)
            return HostResolveWindows(p, host) && MemoryExists(host);
        // lstat looks at the link itself, so a link whose target is gone still counts as an
        // existing name.
        return HostResolve(p, host) && lstat(host.c_str(), &st) == 0;
    }
    // A bare pattern searches the current folder, to which "." resolves.
    std::string folder = cut == std::string::npos ? std::string(".") : p.substr(0, cut + 1);
    if (MemoryMode)
        return MemoryFindFirst(folder, last);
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
    CountCall();
    std::string host;
    if (!ResolveForWriting(path, host))
        return false;
    // Makes one level only: it fails when the folder above is missing or the name is already
    // there, as the memory branch below does.
    if (!MemoryMode)
        return mkdir(host.c_str(), 0755) == 0;
    if (MemoryExists(host) || !IsMemoryFolder(MemoryParent(host)))
        return false;
    MemoryNodes[host].folder = true;
    return true;
}

static void CopyOut(const std::string &text, char *buffer, int size)
{
    if (size <= 0)
        return;
    // A longer text is cut to size - 1 bytes, so the result always ends in a NUL.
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
    CountCall();
    std::string host;
    // The folder must exist at this moment, or the current one stays as it was.
    bool folder = MemoryMode ? HostResolveWindows(path, host) && IsMemoryFolder(host)
                             : HostResolve(path, host) && IsDirectory(host);
    if (!folder)
        return false;
    CurrentFolder = path;
    return true;
}

void PlatformSystemFolder(char *buffer, int size)
{
    CopyOut(SystemFolder, buffer, size);
}

void PlatformOwnPath(char *buffer, int size)
{
    CopyOut(OwnPath, buffer, size);
}

void PlatformReadRegistryString(const char *key, const char *value, char *buffer, int size)
{
    (void)key;
    // The key is not looked at: the one value known is ProgramFilesDir, and other names read as
    // missing, with an empty text.
    CopyOut(HasProgramFiles && strcmp(value, "ProgramFilesDir") == 0 ? ProgramFiles : std::string(), buffer, size);
}

void PlatformStartProgram(const char *commandLine)
{
    // Nothing is run. The command is recorded with the folder it would have started in.
    HeadlessRecordRun(commandLine, CurrentFolder);
}
