/* SFXmain: the program body shared by the real stub and the headless front
 * end: open the installer file itself, build the CRC table, run the main
 * dialog, close. */
#ifndef SFX_MAIN_H
#define SFX_MAIN_H

#include "archive/SFXpass.h"

/* Runs the installation that the front end prepared (PrepareInstallation):
 * its installer file is the running program's own.  Returns the process's
 * exit code. */
int StubRun(Installation *installation);

#endif
