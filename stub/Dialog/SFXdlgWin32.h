/* SFXdlgWin32: the Win32 dialog procedures of the main dialog and the two
 * prompts, and the centring they share.  What they decide is in SFXdlg; these
 * only move it between the windows and the logic. */
#ifndef SFX_DLG_WIN32_H
#define SFX_DLG_WIN32_H

#include <windows.h>

void CenterWindow(HWND window);
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileExistProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswdProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
