/* HeadlessRun: one installation through the headless platform, as the
 * sfx-headless tool, the tests and the fuzzers run it. */
#ifndef SFX_HEADLESS_RUN_H
#define SFX_HEADLESS_RUN_H

#include <string>
#include <utility>
#include <vector>

#include "../../platform/posix/PosixHost.h"
#include "HeadlessUi.h"

struct HeadlessOptions {
    HeadlessScript script;
    std::string installer; /* host path of the installer file */
    std::string drive;     /* host folder for C: */
    std::string temp;      /* host folder for the temporary folder */
    std::string cwd;       /* host folder for the current folder */
    bool hasProgramFiles = true;
    std::string programFiles = "C:\\Program Files"; /* UTF-8 */
    bool remap = false;
    /* The user's Windows display language (a LANGID), which picks among
     * the languages of a build that has several: French (France). */
    uint16_t userLanguage = 0x040C;
    /* The installer's raw command line, its program name first; empty:
     * started without one. */
    std::string commandLine;
    /* Host folder for drive Y:, whose folder System32 stands for the
     * Windows system folder; empty: Y: is not mapped, so nothing is found
     * there.  In memory, Y: is always mapped (read only) and files are put
     * there through before. */
    std::string system;

    /* In memory (HostUseMemoryFileSystem): the installer is installerBytes
     * (not copied; it must outlive the run) and the host folders above are
     * not used.  C: holds the current folder C:\Work and the files of
     * before (Windows path -> contents; a path ending in '\' is a folder);
     * the temporary folder is T:\ (or temp, read as a Windows path), the
     * installer S:\setup.exe (read only).
     * The memory file system stays readable after the run. */
    bool inMemory = false;
    const uint8_t *installerBytes = nullptr;
    size_t installerSize = 0;
    std::vector<std::pair<std::string, std::string>> before;
    uint64_t contentLimit = UINT64_MAX; /* bytes kept of each written file */

    /* Bounds for hostile input (see PosixHost.h): a full disk after this
     * many bytes (negative: none), an abort after this many file-system
     * calls (0: none). */
    int64_t writeLimit = -1;
    uint64_t callLimit = 0;
    /* Fault injection (see HostFailCall): the failAt-th call of failKind
     * fails; failAt 0: none. */
    HostCallKind failKind = HostCallWrite;
    uint64_t failAt = 0;
    PlatformFailure failWith = FailureOther; /* what a failed write reads as */
};

/* Runs the installer; the transcript is HeadlessTranscript() afterwards.
 * Folders that are empty in options are made under a new scratch folder in
 * the host's temporary folder (TMPDIR), which the next run and the end of
 * the process remove. */
int RunHeadless(HeadlessOptions options);

#endif
