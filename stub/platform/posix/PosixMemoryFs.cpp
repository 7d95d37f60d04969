/* PosixMemoryFs: a file system in memory for fuzzing and the damage
 * sweeps.  Paths are read as for real files (PosixPaths), but files and
 * folders live in a map keyed by the folded resolved Windows path, so a
 * run costs no system call and what it touched can be read off the map.
 * Each entry keeps the spelling it was made with, as NTFS does.
 *
 * A file's bytes are its own or, for a large installer, memory the host
 * owns and keeps alive.  Past the content limit only the size grows, and
 * reads of the part not kept give zeros (huge outputs; fuzzing). */
#include "PosixMemoryFs.h"

#include <string.h>

#include <map>

#include "PosixHost.h"

struct MemoryData {
    std::vector<uint8_t> bytes;
    const uint8_t *external = nullptr;
    uint64_t size = 0;
};

namespace {

struct MemoryNode {
    bool folder = false;
    std::string path; /* resolved Windows path, spelled as made */
    std::shared_ptr<MemoryData> data;
};

struct MemoryFsState {
    bool on = false;
    uint64_t contentLimit = UINT64_MAX;
    /* Keyed by FoldedName of the resolved path: "C:\" for a root, "C:\A\B" below. */
    std::map<std::string, MemoryNode> nodes;
};

MemoryFsState Fs;

std::string KeyOf(const WindowsPath &path)
{
    return FoldedName(WindowsPathText(path));
}

MemoryNode *FindNode(const WindowsPath &path)
{
    auto found = Fs.nodes.find(KeyOf(path));
    return found == Fs.nodes.end() ? nullptr : &found->second;
}

WindowsPath ParentOf(const WindowsPath &path)
{
    WindowsPath parent = path;
    if (!parent.components.empty())
        parent.components.pop_back();
    return parent;
}

/* A new node at path (its parent spelled as it exists), or the one there. */
MemoryNode &PutNode(WindowsPath path)
{
    SpellMemoryPath(path);
    MemoryNode &node = Fs.nodes[KeyOf(path)];
    if (node.path.empty())
        node.path = WindowsPathText(path);
    return node;
}

std::shared_ptr<MemoryData> PutFileNode(const WindowsPath &path)
{
    MemoryNode &node = PutNode(path);
    node.folder = false;
    node.data = std::make_shared<MemoryData>();
    return node.data;
}

/* Host-side set-up: the folders above are made as needed. */
void PutFolderAndParents(const WindowsPath &path)
{
    if (path.components.empty())
        return;
    PutFolderAndParents(ParentOf(path));
    PutNode(path).folder = true;
}

bool PutFileUnder(const std::string &windowsPath, std::shared_ptr<MemoryData> &data)
{
    WindowsPath path;
    if (!ParseOnDrive(windowsPath, path) || path.components.empty())
        return false;
    PutFolderAndParents(ParentOf(path));
    data = PutFileNode(path);
    return true;
}

} // namespace

bool MemoryModeOn()
{
    return Fs.on;
}

void SpellMemoryPath(WindowsPath &path)
{
    WindowsPath prefix;
    prefix.drive = path.drive;
    for (std::string &component : path.components) {
        prefix.components.push_back(component);
        MemoryNode *node = FindNode(prefix);
        if (node == nullptr)
            return;
        component = node->path.substr(node->path.find_last_of('\\') + 1);
    }
}

/* A drive root always exists, as a folder. */
bool MemoryPathExists(const WindowsPath &path)
{
    return path.components.empty() || FindNode(path) != nullptr;
}

bool MemoryPathIsFolder(const WindowsPath &path)
{
    if (path.components.empty())
        return true;
    MemoryNode *node = FindNode(path);
    return node != nullptr && node->folder;
}

bool MemoryFolderHasMatch(const WindowsPath &folder, const std::string &pattern)
{
    if (!MemoryPathIsFolder(folder))
        return false;
    std::string folded = FoldedName(pattern);
    if (WildcardMatches(folded, ".") || pattern == "*.*")
        return true; /* a listing always holds "." */
    std::string key = KeyOf(folder);
    std::string prefix = folder.components.empty() ? key : key + "\\";
    for (auto it = Fs.nodes.lower_bound(prefix); it != Fs.nodes.end(); ++it) {
        const std::string &k = it->first;
        if (k.compare(0, prefix.size(), prefix) != 0)
            break;
        std::string name = k.substr(prefix.size());
        if (name.find('\\') == std::string::npos && WildcardMatches(folded, name))
            return true;
    }
    return false;
}

FileHandle MemoryOpenRead(const WindowsPath &path)
{
    MemoryNode *node = FindNode(path);
    if (node == nullptr || node->folder)
        return NoFile;
    HostFile file;
    file.kind = KindMemoryNode;
    file.node = node->data;
    return NewHandle(file);
}

/* CREATE_ALWAYS: the folder above must exist and the name must not be a
 * folder; an existing file is truncated in place and keeps its spelling. */
FileHandle MemoryCreateWrite(const WindowsPath &path)
{
    if (path.components.empty() || MemoryPathIsFolder(path) || !MemoryPathIsFolder(ParentOf(path)))
        return NoFile;
    MemoryNode *node = FindNode(path);
    std::shared_ptr<MemoryData> data;
    if (node != nullptr && node->data->external == nullptr) {
        data = node->data;
        data->bytes.clear();
        data->size = 0;
    } else {
        data = PutFileNode(path);
    }
    HostFile file;
    file.kind = KindMemoryNode;
    file.node = data;
    return NewHandle(file);
}

FileHandle MemoryOpenAppend(const WindowsPath &path)
{
    MemoryNode *node = FindNode(path);
    if (node == nullptr || node->folder || node->data == nullptr || node->data->external != nullptr)
        return MemoryCreateWrite(path);
    HostFile file;
    file.kind = KindMemoryNode;
    file.node = node->data;
    file.position = node->data->size;
    return NewHandle(file);
}

bool MemoryCreateFolder(const WindowsPath &path)
{
    if (MemoryPathExists(path) || !MemoryPathIsFolder(ParentOf(path)))
        return false;
    PutNode(path).folder = true;
    return true;
}

uint32_t MemoryRead(HostFile &file, void *buffer, uint32_t count)
{
    MemoryData &data = *file.node;
    uint64_t left = file.position < data.size ? data.size - file.position : 0;
    uint32_t n = count < left ? count : (uint32_t)left;
    const uint8_t *from = data.external != nullptr ? data.external : data.bytes.data();
    uint64_t held = data.external != nullptr ? data.size : data.bytes.size();
    uint32_t copied = file.position >= held ? 0 : (uint32_t)(held - file.position < n ? held - file.position : n);
    if (copied > 0)
        memcpy(buffer, from + file.position, copied);
    memset((uint8_t *)buffer + copied, 0, n - copied);
    file.position += n;
    return n;
}

uint32_t MemoryWrite(HostFile &file, const void *buffer, uint32_t count)
{
    MemoryData &data = *file.node;
    if (data.external != nullptr)
        return 0;
    uint64_t end = file.position + count;
    uint64_t keptEnd = end < Fs.contentLimit ? end : Fs.contentLimit;
    if (keptEnd > file.position) {
        if (data.bytes.size() < keptEnd)
            data.bytes.resize(keptEnd);
        memcpy(data.bytes.data() + file.position, buffer, keptEnd - file.position);
    }
    if (end > data.size)
        data.size = end;
    file.position = end;
    return count;
}

uint64_t MemoryFileSize(const HostFile &file)
{
    return file.node->size;
}

void ResetMemoryFs()
{
    Fs = MemoryFsState();
}

void HostUseMemoryFileSystem(bool on)
{
    Fs.on = on;
}

void HostMemoryContentLimit(uint64_t bytes)
{
    Fs.contentLimit = bytes;
}

bool HostMemoryPutFolder(const std::string &windowsPath)
{
    WindowsPath path;
    if (!ParseOnDrive(windowsPath, path))
        return false;
    PutFolderAndParents(path);
    return true;
}

bool HostMemoryPutFile(const std::string &windowsPath, const std::string &bytes)
{
    std::shared_ptr<MemoryData> data;
    if (!PutFileUnder(windowsPath, data))
        return false;
    data->bytes.assign(bytes.begin(), bytes.end());
    data->size = bytes.size();
    return true;
}

bool HostMemoryPutExternalFile(const std::string &windowsPath, const uint8_t *bytes, size_t size)
{
    std::shared_ptr<MemoryData> data;
    if (!PutFileUnder(windowsPath, data))
        return false;
    data->external = bytes;
    data->size = size;
    return true;
}

std::vector<HostMemoryItem> HostMemoryItems()
{
    std::vector<HostMemoryItem> items;
    for (const auto &entry : Fs.nodes) {
        HostMemoryItem item;
        item.path = entry.second.path;
        item.folder = entry.second.folder;
        if (!item.folder) {
            const MemoryData &data = *entry.second.data;
            item.size = data.size;
            if (data.external == nullptr && data.bytes.size() == data.size)
                item.bytes = &data.bytes;
        }
        items.push_back(item);
    }
    return items;
}

int MemoryCreateNewFile(const WindowsPath &path)
{
    if (path.components.empty() || !MemoryPathIsFolder(ParentOf(path)))
        return -1;
    if (MemoryPathExists(path))
        return 0;
    PutFileNode(path);
    return 1;
}

/* A file's identity is where its bytes are held, which a rename keeps. */
static FileKey IdentityOf(const MemoryData *data)
{
    uint64_t address = (uint64_t)(uintptr_t)data;
    return FileKey{0, (uint32_t)(address >> 32), (uint32_t)address};
}

bool MemoryFileIdentity(const WindowsPath &path, FileKey *identity)
{
    MemoryNode *node = FindNode(path);
    if (node == nullptr || node->folder)
        return false;
    *identity = IdentityOf(node->data.get());
    return true;
}

bool MemoryHandleIdentity(const HostFile &file, FileKey *identity)
{
    if (file.node == nullptr)
        return false;
    *identity = IdentityOf(file.node.get());
    return true;
}

/* MOVEFILE_REPLACE_EXISTING: a file over a file (or none); a file replaced
 * keeps the spelling it had, as on NTFS. */
bool MemoryReplaceFile(const WindowsPath &from, const WindowsPath &to)
{
    MemoryNode *node = FindNode(from);
    if (node == nullptr || node->folder || to.components.empty() || MemoryPathIsFolder(to) ||
        !MemoryPathIsFolder(ParentOf(to)))
        return false;
    std::shared_ptr<MemoryData> data = node->data;
    Fs.nodes.erase(KeyOf(from));
    MemoryNode &moved = PutNode(to); /* a file there keeps its spelling */
    moved.folder = false;
    moved.data = data;
    return true;
}

bool MemoryDeleteFile(const WindowsPath &path)
{
    MemoryNode *node = FindNode(path);
    if (node == nullptr || node->folder)
        return false;
    Fs.nodes.erase(KeyOf(path));
    return true;
}
