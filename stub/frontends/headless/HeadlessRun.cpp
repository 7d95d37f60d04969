/* HeadlessRun: maps the host folders to drive letters and runs the stub's
 * program body against the headless dialog.
 *
 * The drive folder stands for C:.  The temporary and current folders appear
 * under C: when they lie inside the drive folder, otherwise on drives of
 * their own (T: and W:).  The installer's own folder is S:, read only; the
 * system folder is Y:\System32, read only too.  In
 * memory the same letters are used, with fixed folders. */
#include "HeadlessRun.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../SFXmain.h"
#include "../../archive/SFXimage.h"
#include "../../archive/SFXpass.h"
#include "HeadlessUi.h"

/* The scratch folder of the current run, when it needed one, and its path
 * where a signal handler may read it. */
static std::string ScratchRoot;
static char ScratchForSignal[4096];

/* Removes everything below the open folder fd, then closes it, with only
 * calls that are safe in a signal handler (no memory is allocated). */
static void RemoveBelow(int fd)
{
    char entries[2048];
    /* Removing names while reading may make the folder skip some: it is
     * read from its start again until a pass removes nothing. */
    for (bool removed = true; removed;) {
        removed = false;
        lseek(fd, 0, SEEK_SET);
        ssize_t got;
        while ((got = getdents64(fd, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < got;) {
                struct dirent64 *e = (struct dirent64 *)(entries + at);
                at += e->d_reclen;
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                    continue;
                if (unlinkat(fd, e->d_name, 0) != 0) {
                    int below = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (below < 0)
                        continue;
                    RemoveBelow(below);
                    if (unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0)
                        continue;
                }
                removed = true;
            }
        }
    }
    close(fd);
}

/* The scratch folder and everything in it; safe in a signal handler too. */
static void RemoveScratchTree()
{
    if (ScratchForSignal[0] == 0)
        return;
    int fd = open(ScratchForSignal, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        RemoveBelow(fd);
    rmdir(ScratchForSignal);
}

static void RemoveScratch()
{
    RemoveScratchTree();
    ScratchForSignal[0] = 0;
    ScratchRoot.clear();
}

/* SIGTERM or SIGINT: the scratch folder goes as on a normal exit, then the
 * signal ends the process as it would have (the handler was reset). */
static void RemoveScratchAndDie(int sig)
{
    int saved = errno;
    RemoveScratchTree();
    errno = saved;
    raise(sig);
}

/* A host that already handles or ignores the signal keeps its own way. */
static void RemoveScratchOnSignal(int sig)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
        return;
    struct sigaction on = {};
    on.sa_handler = RemoveScratchAndDie;
    on.sa_flags = SA_RESETHAND;
    sigemptyset(&on.sa_mask);
    sigaction(sig, &on, nullptr);
}

/* A run that was given no folder for C:, the temporary or the current
 * folder gets an empty one of its own; it lives until the next run or the
 * end of the process (also one that SIGTERM or SIGINT ends), so nothing
 * of it is left in the temporary folder. */
static std::string MakeScratchFolder(const char *leaf)
{
    if (ScratchRoot.empty()) {
        static bool removalRegistered = false;
        if (!removalRegistered) {
            removalRegistered = atexit(RemoveScratch) == 0;
            RemoveScratchOnSignal(SIGTERM);
            RemoveScratchOnSignal(SIGINT);
        }
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/sfx-headless-XXXXXX";
        char *made = mkdtemp(&pattern[0]);
        ScratchRoot = made != nullptr ? made : "";
        if (ScratchRoot.size() < sizeof ScratchForSignal)
            memcpy(ScratchForSignal, ScratchRoot.c_str(), ScratchRoot.size() + 1);
    }
    std::string folder = (ScratchRoot.empty() ? std::string("/nonexistent") : ScratchRoot) + "/" + leaf;
    mkdir(folder.c_str(), 0755);
    return folder;
}

/* The real absolute path; a path that does not exist (a missing
 * installer) is still made absolute, so that its folder maps to S:. */
static std::string AbsoluteFolder(const std::string &folder)
{
    char *real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        char *cwd = folder.empty() || folder[0] == '/' ? nullptr : getcwd(nullptr, 0);
        std::string absolute = cwd != nullptr ? std::string(cwd) + "/" + folder : folder;
        free(cwd);
        return absolute;
    }
    std::string r = real;
    free(real);
    return r;
}

/* The Windows path under which a host folder is seen. */
static std::string PresentFolder(const std::string &host, const std::string &drive, char ownLetter)
{
    if (host == drive)
        return "C:\\";
    if (host.compare(0, drive.size() + 1, drive + "/") == 0) {
        std::string rel = host.substr(drive.size() + 1);
        for (char &c : rel)
            if (c == '/')
                c = '\\';
        return "C:\\" + rel + "\\";
    }
    HostMapDrive(ownLetter, host);
    return std::string(1, ownLetter) + ":\\";
}

static void PrepareMemoryDrives(const HeadlessOptions &o)
{
    HostUseMemoryFileSystem(true);
    HostMemoryContentLimit(o.contentLimit);
    HostMapDrive('C', "C:");
    HostMapDrive('T', "T:");
    HostMapDrive('S', "S:", true);
    HostMapDrive('Y', "Y:", true);
    HostMemoryPutExternalFile("S:\\setup.exe", o.installerBytes, o.installerSize);
    HostMemoryPutFolder("C:\\Work");
    for (const auto &file : o.before) {
        if (!file.first.empty() && file.first.back() == '\\')
            HostMemoryPutFolder(file.first);
        else
            HostMemoryPutFile(file.first, file.second);
    }
    std::string temp = o.temp.empty() ? std::string("T:\\") : o.temp;
    HostMemoryPutFolder(temp);
    HostSetTempFolder(temp);
    HostSetCurrentFolder("C:\\Work");
    HostSetOwnPath("S:\\setup.exe");
}

/* The image's part of an installer file: its first bytes, as many as any
 * build's image can take (a publisher's icon and texts included).  An
 * installer that cannot be read, or is no regular file (a FIFO would
 * block the read), gives none, and the run then meets the same failure
 * opening it. */
static std::vector<uint8_t> ImageOf(const std::string &installer)
{
    std::vector<uint8_t> image;
    int fd = open(installer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0)
        return image;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        image.resize(LargestBuildImage);
        ssize_t got = pread(fd, image.data(), image.size(), 0);
        image.resize(got > 0 ? (size_t)got : 0);
    }
    close(fd);
    return image;
}

int RunHeadless(HeadlessOptions o)
{
    HostResetFiles();
    RemoveScratch();
    HostSetWriteLimit(o.writeLimit);
    HostSetCallLimit(o.callLimit);
    HostFailCall(o.failKind, o.failAt);
    HostInjectedWriteFailure(o.failWith);
    if (o.inMemory) {
        PrepareMemoryDrives(o);
        HostSetProgramFiles(o.hasProgramFiles, o.programFiles);
        HeadlessReset(o.script, o.remap);
        HeadlessUseBuildOf(o.installerBytes, o.installerSize, o.userLanguage);
        return HeadlessRunInstaller(o.commandLine);
    }
    std::string drive = AbsoluteFolder(o.drive.empty() ? MakeScratchFolder("C") : o.drive);
    std::string temp = AbsoluteFolder(o.temp.empty() ? MakeScratchFolder("Temp") : o.temp);
    std::string cwd = AbsoluteFolder(o.cwd.empty() ? MakeScratchFolder("Work") : o.cwd);
    HostMapDrive('C', drive);
    HostSetTempFolder(PresentFolder(temp, drive, 'T'));
    std::string current = PresentFolder(cwd, drive, 'W');
    if (current.size() > 3)
        current.pop_back(); /* GetCurrentDirectory gives no final '\' but at a root */
    HostSetCurrentFolder(current);
    std::string installer = AbsoluteFolder(o.installer);
    size_t slash = installer.find_last_of('/');
    HostMapDrive('S', slash == 0 ? "/" : installer.substr(0, slash), true);
    HostSetOwnPath("S:\\" + installer.substr(slash + 1));
    HostSetProgramFiles(o.hasProgramFiles, o.programFiles);
    if (!o.system.empty())
        HostMapDrive('Y', AbsoluteFolder(o.system), true);
    HostRunOwnsDrives();
    HeadlessReset(o.script, o.remap);
    std::vector<uint8_t> image = ImageOf(installer);
    HeadlessUseBuildOf(image.data(), image.size(), o.userLanguage);
    return HeadlessRunInstaller(o.commandLine);
}
