/* DialogWin32: the Win32 front end's run and its dialog procedures.
 *
 * One Win32Front per run, on the entry point's stack: the main dialog's
 * window, the dialog logic's state and the installation it drives.  The
 * dialog procedures find it through the parameter of DialogBoxParamW,
 * kept in the window's user data.  What the dialogs decide is in SFXdlg;
 * these only move it between the windows and the logic. */
#ifndef SFX_DIALOG_WIN32_H
#define SFX_DIALOG_WIN32_H

#include <windows.h>

#include "../../Dialog/SFXcmd.h"
#include "../../Dialog/SFXdlg.h"

struct Win32Front {
    HWND dialog;
    MainDialog main;
    Installation installation;
    UnattendedRun unattended;
};

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileExistProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswdProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* The whole run with the process's command line: the installation reaching
 * the user through the Win32 dialogs, or silently; the process's exit code. */
int RunWin32Installer(const char *commandLine);

#endif
