/* InputFolder: walks folders, following symbolic links as the publisher's
 * file manager would show them.
 *
 * Empty folders become folder entries so that the installed tree matches the
 * packed one; other folders need none, the installer makes them as it writes
 * their files.  Anything that is neither a file nor a folder (a socket, a
 * pipe, a device, a dangling link) is refused rather than skipped: a silently
 * missing file is found only on the user's machine. */
#include "InputFolder.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "Cp1252.h"
#include "EntryNames.h"
#include "Report.h"

namespace {

typedef std::pair<dev_t, ino_t> FolderIdentity;

std::vector<std::string> FolderListing(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        Refuse("cannot read the folder " + Quoted(folder) + ": " + strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    int readError = errno;
    closedir(dir);
    if (readError != 0)
        Refuse("cannot read the folder " + Quoted(folder) + ": " + strerror(readError));
    std::sort(names.begin(), names.end());
    return names;
}

PackEntry HostEntry(const std::string &utf8Name, const std::string &hostPath, const struct stat &st,
                    const std::string &origin)
{
    PackEntry entry;
    entry.name = EntryNameFromUtf8(utf8Name, origin);
    entry.shownName = utf8Name;
    entry.origin = origin;
    entry.folder = S_ISDIR(st.st_mode);
    entry.source = entry.folder ? EntrySource::Memory : EntrySource::HostFile;
    entry.hostPath = hostPath;
    entry.hostSize = entry.folder ? 0 : (uint64_t)st.st_size;
    entry.modified = st.st_mtime;
    return entry;
}

void CollectUnder(const std::string &host, const std::string &prefix, const std::string &origin,
                  std::vector<FolderIdentity> &ancestors, std::vector<PackEntry> &entries)
{
    std::vector<std::string> names = FolderListing(host);
    for (const std::string &n : names) {
        std::string path = host + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            Refuse("cannot read " + Quoted(path) + ": " + strerror(errno));
        if (S_ISREG(st.st_mode)) {
            entries.push_back(HostEntry(prefix + n, path, st, origin));
        } else if (S_ISDIR(st.st_mode)) {
            FolderIdentity id(st.st_dev, st.st_ino);
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                Refuse("the folder " + Quoted(path) + " links back to a folder that holds it");
            ancestors.push_back(id);
            size_t before = entries.size();
            CollectUnder(path, prefix + n + "/", origin, ancestors, entries);
            ancestors.pop_back();
            if (entries.size() == before)
                entries.push_back(HostEntry(prefix + n + "/", path, st, origin));
        } else {
            Refuse(Quoted(path) + " is neither a file nor a folder; remove it or pack another folder");
        }
    }
}

} // namespace

void CollectFolder(const std::string &folder, std::vector<PackEntry> &entries)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        Refuse("cannot read " + Quoted(folder) + ": " + strerror(errno));
    std::vector<FolderIdentity> ancestors{FolderIdentity(st.st_dev, st.st_ino)};
    size_t before = entries.size();
    CollectUnder(folder, "", Quoted(folder), ancestors, entries);
    if (entries.size() == before)
        Warn("the folder " + Quoted(folder) + " is empty");
}

void CollectFile(const std::string &path, std::vector<PackEntry> &entries)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        Refuse("cannot read " + Quoted(path) + ": " + strerror(errno));
    if (!S_ISREG(st.st_mode))
        Refuse(Quoted(path) + " is neither a file nor a folder");
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    entries.push_back(HostEntry(name, path, st, Quoted(path)));
}
