/* HeadlessRun: one installation through the headless platform, as the
 * sfx-headless tool, the tests and the fuzzers run it. */
#ifndef SFX_HEADLESS_RUN_H
#define SFX_HEADLESS_RUN_H

#include <string>

#include "../stub/platform/posix/PosixHost.h"

struct HeadlessOptions {
    HeadlessScript script;
    std::string installer;        /* host path of the installer file */
    std::string drive;            /* host folder for C: */
    std::string temp;             /* host folder for the temporary folder */
    std::string cwd;              /* host folder for the current folder */
    bool hasProgramFiles = true;
    std::string programFiles = "C:\\Program Files"; /* ANSI */
    bool remap = false;
};

/* Runs the installer; the transcript is HeadlessTranscript() afterwards.
 * Folders that are empty in options are made under a new temporary folder. */
int RunHeadless(HeadlessOptions options);

#endif
