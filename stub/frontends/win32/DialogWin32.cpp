/* DialogWin32: dialog procedures for MainDialog, FileExist and PASSWD.
 *
 * The main dialog ends in the very message that moved its phase to Done,
 * whichever message that was: the install command posted by a licence
 * directive is handled by the dialog's own loop like a click. */
#include "DialogWin32.h"

#include "../../platform/win32/WideText.h"
#include "../../resources/resource.h"

static void CenterWindow(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    /* Halving truncates toward zero, so a window wider than the screen gets
     * a negative position and stays centred. */
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

/* The parameter of DialogBoxParamW, kept at WM_INITDIALOG and found again
 * for every later message; null for the few messages before it. */
static void *DialogData(HWND dialog, UINT message, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        return (void *)lParam;
    }
    return (void *)GetWindowLongPtrW(dialog, GWLP_USERDATA);
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32Front *front = (Win32Front *)DialogData(dialog, message, lParam);
    if (front == NULL)
        return FALSE;
    if (message == WM_INITDIALOG) {
        front->dialog = dialog;
        CenterWindow(dialog);
        SetClassLongPtrW(dialog, GCLP_HICON, (LONG_PTR)LoadIconA(GetModuleHandleA(NULL), "MainIcon"));
        SetFocus(GetDlgItem(dialog, PathFieldId));
        MainDialogInit(&front->main);
    } else if (message == WM_COMMAND) {
        /* The buttons' ids (Enter is IDOK, Esc and the close box IDCANCEL,
         * the licence's v directive posts IDOK) as the logic's commands. */
        int id = LOWORD(wParam);
        MainDialogCommand(&front->main, id == InstallButtonId ? CommandInstall
                                        : id == QuitButtonId  ? CommandQuit
                                                              : CommandNone);
    }
    if (!MainDialogEnded(&front->main))
        return FALSE;
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
}

INT_PTR CALLBACK FileExistProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32Front *front = (Win32Front *)DialogData(dialog, message, lParam);
    if (message == WM_INITDIALOG) {
        CenterWindow(dialog);
        WCHAR *question = WideCopy(FileExistMessage(&front->main).bytes);
        SendDlgItemMessageW(dialog, PromptTextId, WM_SETTEXT, 0, (LPARAM)question);
        PlatformRelease(question);
        return FALSE;
    }
    int id = LOWORD(wParam);
    if (front == NULL || message != WM_COMMAND || (id != IDOK && id != IDCANCEL))
        return FALSE;
    /* Esc and the close box arrive as IDCANCEL and count as Non, box included. */
    bool checked = SendDlgItemMessageW(dialog, DontAskAgainId, BM_GETCHECK, 0, 0) == BST_CHECKED;
    FileExistCommand(&front->main.prompts, id == IDOK, checked);
    EndDialog(dialog, id);
    return TRUE;
}

INT_PTR CALLBACK PasswdProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32Front *front = (Win32Front *)DialogData(dialog, message, lParam);
    if (message == WM_INITDIALOG) {
        CenterWindow(dialog);
        SetFocus(GetDlgItem(dialog, PasswordFieldId));
    } else if (front != NULL && message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        /* Only Ok (or Enter) leaves: there is no other way to hand over a
         * password, so Esc and close requests are ignored.  The A call
         * hands over the code page's bytes, not UTF-8: archives were
         * encrypted with the bytes of the password as typed on the
         * publisher's machine, and the keys must be fed the same. */
        char typed[PasswordBufferSize];
        typed[0] = 0;
        GetDlgItemTextA(dialog, PasswordFieldId, typed, PasswordBufferSize);
        PasswdOk(&front->main.prompts, typed);
        EndDialog(dialog, IDOK);
    }
    return FALSE;
}
