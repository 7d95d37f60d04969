/* SFXmain: the program body shared by the real stub and the headless front
 * end: open the installer file itself, build the CRC table, run the main
 * dialog, close. */
#ifndef SFX_MAIN_H
#define SFX_MAIN_H

/* Returns the process's exit code. */
int StubRun();
/* Puts the logic's module-level state back as at program start, so a host
 * can run several installations in one process. */
void StubResetState();

#endif
