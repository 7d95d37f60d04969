/* SFXmain: the program body shared by the real stub and the headless front
 * end: open the installer file itself, build the CRC table, run the main
 * dialog, close. */
#ifndef SFX_MAIN_H
#define SFX_MAIN_H

/* Returns the process's exit code.  Every run starts afresh: the reader
 * when the file is opened, the installation and the dialog when the dialog
 * starts, so a host may run several installations in one process. */
int StubRun();

#endif
