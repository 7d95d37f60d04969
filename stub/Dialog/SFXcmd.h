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
 * them.  The switches administrators bring from Inno Setup are understood
 * as ours (SFXcmd.cpp's table says how).  The caller owns the
 * UnattendedRun: the parsed switches, the log and, in silent mode, the
 * answers the prompts get. */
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
    /* Inno Setup's, accepted: nothing is left for them to do here. */
    SwitchNoBoxes,
    SwitchNoRestart,
    SwitchCount,
    ValueSwitches = SwitchSilent
};

struct CommandSwitches {
    uint16_t given;                             /* one bit per SwitchValue */
    char values[ValueSwitches][PathBufferSize]; /* empty: not given */
    /* What is wrong with the line, the first fault found: the message and
     * the part of the line (or the path) it is about (null: nothing). */
    TextId fault;
    const char *faultAt;
    int faultLength;
};
static_assert(SwitchCount <= 8 * sizeof(CommandSwitches::given), "one bit of given per switch");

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
 * it over) into switches, which must start cleared.  A word that begins
 * with /S, in any case, sound or not, makes the run silent: a line meant
 * to run unattended never opens a box, whatever else is wrong with it. */
void ParseCommandLine(CommandSwitches *switches, const char *commandLine);
static inline bool LineFaulty(const CommandSwitches *switches)
{
    return switches->faultAt != 0;
}
static inline bool SwitchGiven(const CommandSwitches *switches, int which)
{
    return (switches->given >> which & 1) != 0;
}
/* How much of a password file is read: a UTF-8 byte-order mark, the
 * longest password in UTF-8 (a Windows-1252 character takes at most three
 * bytes) and a line end.  A first line that fills it without ending is
 * too long whatever it holds: cut, it is no UTF-8 and counts its bytes. */
enum { PasswordFileReadSize = 3 + 3 * (PasswordBufferSize - 1) + 2 };
enum PasswordFileVerdict {
    PasswordFileGood,
    PasswordFileEmpty,
    PasswordFileTooLong,      /* longer than the prompt takes */
    PasswordFileUtf16,        /* a NUL in the line, as UTF-16 has */
    PasswordFileNotInCodePage /* a character Windows-1252 lacks */
};
/* The one reading of a password file, the installer's and the packer's:
 * from the file's first n bytes (at most PasswordFileReadSize, with room
 * for a NUL after them), its first line (ended by LF, CRLF or CR) without a
 * UTF-8 byte-order mark, as the prompt would deliver it typed: in the
 * machine's code page, from UTF-8 when the line is UTF-8, else as it
 * is. */
PasswordFileVerdict PasswordFromFileBytes(char *bytes, int n, char *password, int *length);
/* Parses the line, opens the log and reads the password file; returns how
 * the run reaches the user: ui with the log added, or the silent calls
 * driving dialog.  The run must start cleared. */
InstallerUi StartUnattendedRun(UnattendedRun *run, const char *commandLine, MainDialog *dialog, InstallerUi ui);
/* Writes the exit code to the log of ui (the run's) and closes it; the
 * run's exit code: the one given, or ExitLogCut when the log could not be
 * written to its end and nothing worse happened. */
int EndUnattendedRun(UnattendedRun *run, const InstallerUi &ui, int exitCode);

#endif
