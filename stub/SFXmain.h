/* SFXmain: the program body shared by the real stub and the headless front
 * end: open the installer file itself, build the CRC table, run the main
 * dialog, close. */
#ifndef SFX_MAIN_H
#define SFX_MAIN_H

#include "Dialog/SFXcmd.h"
#include "archive/SFXpass.h"

/* Runs the installation that the front end prepared (PrepareInstallation):
 * its installer file is the running program's own.  Returns the process's
 * exit code. */
int StubRun(Installation *installation);

/* The whole run as the front ends start it: the raw command line read
 * first (see SFXcmd.h), then, when it is sound, StubRun, in silent mode
 * through the calls of the silent front end.  The exit code. */
int RunInstaller(Installation *installation, MainDialog *dialog, UnattendedRun *run, const char *commandLine);

#endif
