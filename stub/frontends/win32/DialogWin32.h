/* DialogWin32: the Win32 dialog procedures of the main dialog and the two
 * prompts.  What they decide is in SFXdlg; these only move it between the
 * windows and the logic. */
#ifndef SFX_DIALOG_WIN32_H
#define SFX_DIALOG_WIN32_H

#include <windows.h>

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileExistProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswdProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
