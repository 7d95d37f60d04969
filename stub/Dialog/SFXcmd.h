/* SFXcmd: the installer's command line, for administrators and package
 * managers, and the silent front end it can ask for.
 *
 * A stub started without switches behaves as it always did.  The switches
 * follow Windows conventions ('/', any letter case): /S runs with no
 * window and no question, /D= gives the destination (the last switch: the
 * rest of the line, spaces and all), /LOG= appends a log, /PWDFILE= names
 * the file holding the password of encrypted entries (never the command
 * line itself: other users can read it), /KEEP keeps existing files in
 * silent mode, /NORUN leaves the post-install program unstarted, /? lists
 * them.  The caller owns the UnattendedRun: the parsed switches, the log
 * and, in silent mode, the answers the prompts get. */
#ifndef SFX_CMD_H
#define SFX_CMD_H

#include <stdint.h>

#include "../archive/SFXpass.h"
#include "SFXdlg.h"

/* The switches with a value come first: their values are kept by number. */
enum SwitchValue {
    SwitchDestination,
    SwitchLog,
    SwitchPasswordFile,
    SwitchSilent,
    SwitchKeep,
    SwitchNoRun,
    SwitchHelp,
    ValueSwitches = SwitchSilent
};

struct CommandSwitches {
    uint8_t given;                              /* one bit per SwitchValue */
    char values[ValueSwitches][PathBufferSize]; /* empty: not given */
    /* What is wrong with the line, the first fault found: the message and
     * the part of the line (or the path) it is about (null: nothing). */
    TextId fault;
    const char *faultAt;
    int faultLength;
};

struct UnattendedRun {
    CommandSwitches switches;
    RunLog log;
    /* The silent front end's side: the dialog it drives, its path field,
     * and the password read from the file. */
    MainDialog *dialog;
    char pathField[PathBufferSize];
    char password[PasswordBufferSize];
    int passwordLength;
};

/* Reads the raw command line (the program's name first, as Windows hands
 * it over) into switches, which must start cleared. */
void ParseCommandLine(CommandSwitches *switches, const char *commandLine);
static inline bool LineFaulty(const CommandSwitches *switches)
{
    return switches->faultAt != 0;
}
static inline bool SwitchGiven(const CommandSwitches *switches, int which)
{
    return (switches->given >> which & 1) != 0;
}
/* Parses the line, opens the log and reads the password file; returns how
 * the run reaches the user: ui with the log added, or the silent calls
 * driving dialog. */
InstallerUi StartUnattendedRun(UnattendedRun *run, const char *commandLine, MainDialog *dialog, InstallerUi ui);
/* Writes the exit code to the log of ui (the run's) and closes it. */
void EndUnattendedRun(UnattendedRun *run, const InstallerUi &ui, int exitCode);

#endif
