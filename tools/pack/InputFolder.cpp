/* InputFolder: walks folders, following symbolic links as the publisher's
 * file manager would show them.
 *
 * Empty folders become folder entries so that the installed tree matches the
 * packed one; other folders need none, the installer makes them as it writes
 * their files.  Anything that is neither a file nor a folder (a socket, a
 * pipe, a device, a dangling link) is refused rather than skipped: a silently
 * missing file is found only on the user's machine. */
#include "InputFolder.h"

#include <algorithm>

#include "Cp1252.h"
#include "EntryNames.h"
#include "HostFiles.h"
#include "Report.h"

namespace {

std::vector<std::string> FolderListing(const std::string &folder)
{
    std::vector<std::string> names;
    std::string error;
    if (!ListFolderNames(folder, names, error))
        Refuse("cannot read the folder " + Quoted(folder) + ": " + error);
    std::sort(names.begin(), names.end());
    return names;
}

PackEntry HostEntry(const std::string &utf8Name, const std::string &hostPath, const HostInfo &info,
                    const std::string &origin)
{
    PackEntry entry;
    entry.origin = origin;
    SetEntryName(entry, utf8Name);
    entry.folder = info.kind == HostKind::Folder;
    entry.source = entry.folder ? EntrySource::Memory : EntrySource::HostFile;
    entry.hostPath = hostPath;
    entry.hostSize = entry.folder ? 0 : info.size;
    entry.hostId = info.id;
    entry.modified = (time_t)info.modified;
    return entry;
}

HostInfo Inspected(const std::string &path)
{
    HostInfo info = InspectPath(path);
    if (info.kind == HostKind::Missing)
        Refuse("cannot read " + Quoted(path) + ": " + info.error);
    return info;
}

void CollectUnder(const std::string &host, const std::string &prefix, const std::string &origin,
                  std::vector<FileIdentity> &ancestors, std::vector<PackEntry> &entries,
                  std::vector<FileIdentity> &folders)
{
    std::vector<std::string> names = FolderListing(host);
    for (const std::string &n : names) {
        std::string path = host + "/" + n;
        HostInfo info = Inspected(path);
        if (info.kind == HostKind::File) {
            entries.push_back(HostEntry(prefix + n, path, info, origin));
        } else if (info.kind == HostKind::Folder) {
            for (const FileIdentity &a : ancestors)
                if (SameFile(a, info.id))
                    Refuse("the folder " + Quoted(path) + " links back to a folder that holds it");
            ancestors.push_back(info.id);
            folders.push_back(info.id);
            size_t before = entries.size();
            CollectUnder(path, prefix + n + "/", origin, ancestors, entries, folders);
            ancestors.pop_back();
            if (entries.size() == before)
                entries.push_back(HostEntry(prefix + n + "/", path, info, origin));
        } else {
            Refuse(Quoted(path) + " is neither a file nor a folder; remove it or pack another folder");
        }
    }
}

} // namespace

void CollectFolder(const std::string &folder, std::vector<PackEntry> &entries, std::vector<FileIdentity> &folders)
{
    HostInfo info = Inspected(folder);
    std::vector<FileIdentity> ancestors{info.id};
    folders.push_back(info.id);
    size_t before = entries.size();
    CollectUnder(folder, "", Quoted(folder), ancestors, entries, folders);
    if (entries.size() == before)
        Warn("the folder " + Quoted(folder) + " is empty");
}

void CollectFile(const std::string &path, std::vector<PackEntry> &entries)
{
    HostInfo info = Inspected(path);
    if (info.kind != HostKind::File)
        Refuse(Quoted(path) + " is neither a file nor a folder");
    entries.push_back(HostEntry(LastComponent(path), path, info, Quoted(path)));
}
