/* PosixKnownFolders: the folders a run's own lookups found, kept while
 * inotify reports no change to the names of the folders holding them.
 *
 * Installing N entries into one folder looked every folder above it up N
 * times, one lstat per name.  A folder found once is kept with the name it
 * was asked by; the folder holding it is watched first, then the name is
 * looked at once more, so a change made at any time after that look is
 * reported.  Every call into the real files first takes in what was
 * reported: a name created, removed, renamed or whose attributes changed
 * forgets the folders asked by any name that folds like it (a new "Data"
 * beside a kept "data" may change what "DATA" finds); a watched folder
 * itself moved, removed or changed, or a lost report, forgets them all and
 * ends every watch.
 * Links are never kept: they are followed afresh at every lookup, under
 * the drive's rules.  Only the names' bindings are kept, never contents. */
#include "PosixKnownFolders.h"

#include <errno.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <set>

#include "PosixPaths.h"

namespace {

struct Known {
    std::string asked;
    std::string spelling;
    struct stat st;
};

struct KnownFoldersState {
    int notify = -1;
    std::map<int, std::string> watches; /* watch descriptor -> host folder */
    std::set<std::string> watched;      /* host folders watched since the last forgetting of all */
    /* by host folder, then by the asked name's folded form */
    std::map<std::string, std::multimap<std::string, Known>> known;
};

KnownFoldersState Folders;

const uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

/* Every watch goes too: a folder moved away keeps its watch, and its
 * reports must not be taken for those of a new folder at its old path. */
void ForgetAll()
{
    for (const auto &watch : Folders.watches)
        inotify_rm_watch(Folders.notify, watch.first);
    Folders.watches.clear();
    Folders.known.clear();
    Folders.watched.clear();
}

void TakeChange(const struct inotify_event &e, const FolderChangeCalls &calls)
{
    auto watch = Folders.watches.find(e.wd);
    if ((e.mask & IN_Q_OVERFLOW) == 0 && watch == Folders.watches.end())
        return; /* a watch already removed: nothing is kept under it */
    if (e.len == 0) {
        ForgetAll(); /* the folder itself, or reports lost */
        calls.everything();
        return;
    }
    auto folder = Folders.known.find(watch->second);
    if (folder != Folders.known.end())
        folder->second.erase(FoldedName(e.name));
    if ((e.mask & IN_ATTRIB) == 0)
        calls.name(watch->second, e.name, (e.mask & (IN_CREATE | IN_MOVED_TO)) != 0);
}

} // namespace

void StartKnownFolders()
{
    if (Folders.notify < 0)
        Folders.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void TakeFolderChanges(const FolderChangeCalls &calls)
{
    if (Folders.notify < 0)
        return;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(Folders.notify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) {
                ForgetAll();
                calls.everything();
            }
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event *e = (const struct inotify_event *)(buffer + at);
            TakeChange(*e, calls);
            at += (ssize_t)(sizeof *e + e->len);
        }
        /* A read stops early only when the next report would not fit:
         * with room left for the longest, none was waiting. */
        if ((size_t)n + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer)
            return;
    }
}

bool KnownFolder(const std::string &parent, const std::string &asked, std::string &spelling, struct stat &st)
{
    auto folder = Folders.known.find(parent);
    if (folder == Folders.known.end())
        return false;
    auto same = folder->second.equal_range(FoldedName(asked));
    for (auto i = same.first; i != same.second; ++i)
        if (i->second.asked == asked) {
            spelling = i->second.spelling;
            st = i->second.st;
            return true;
        }
    return false;
}

bool WatchFolder(const std::string &folder)
{
    if (Folders.notify < 0)
        return false;
    if (Folders.watched.count(folder) != 0)
        return true;
    int wd = inotify_add_watch(Folders.notify, folder.c_str(), WatchedChanges);
    if (wd < 0)
        return false;
    Folders.watches[wd] = folder;
    Folders.watched.insert(folder);
    return true;
}

void RememberFolder(const std::string &parent, const std::string &asked, const std::string &spelling)
{
    struct stat st;
    if (!WatchFolder(parent))
        return;
    /* Looked at again now that changes are reported: what this finds
     * stays true until a report says otherwise. */
    if (asked != spelling && lstat((parent + "/" + asked).c_str(), &st) == 0)
        return; /* the name in the case asked appeared meanwhile */
    Known k;
    k.asked = asked;
    k.spelling = spelling;
    if (lstat((parent + "/" + spelling).c_str(), &k.st) != 0 || !S_ISDIR(k.st.st_mode))
        return;
    Folders.known[parent].emplace(FoldedName(asked), k);
}

void ResetKnownFolders()
{
    if (Folders.notify >= 0)
        close(Folders.notify);
    Folders = KnownFoldersState();
}
