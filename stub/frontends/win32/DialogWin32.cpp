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

/* Which of the run's texts each control shows (control 0: the caption),
 * for a build that brings its own words; the templates hold the French
 * ones, so the default build leaves them as they are. */
struct ControlLabel {
    uint16_t control;
    uint8_t text; /* a TextId */
};
static const ControlLabel MainLabels[] = {{0, SayMainCaption},
                                          {PathLabelId, SayPathLabel},
                                          {PathNoteId, SayPathNote},
                                          {InstallButtonId, SayInstallButton},
                                          {QuitButtonId, SayQuitButton}};
static const ControlLabel FileExistLabels[] = {
    {0, SayFileExistCaption}, {IDOK, SayYesButton}, {IDCANCEL, SayNoButton}, {DontAskAgainId, SayDontAskAgain}};
static const ControlLabel PasswdLabels[] = {{0, SayPasswdCaption}, {IDOK, SayOkButton}};

static void LabelDialog(HWND dialog, const Win32Front *front, const ControlLabel *labels, int count)
{
    const InstallerUi &ui = front->installation.ui;
    if (ui.texts.texts == 0)
        return;
    for (int i = 0; i < count; i++) {
        WCHAR *label = WideCopy(ShownText(ui, (TextId)labels[i].text).bytes);
        SetWindowTextW(labels[i].control == 0 ? dialog : GetDlgItem(dialog, labels[i].control), label);
        PlatformRelease(label);
    }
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
        LabelDialog(dialog, front, MainLabels, sizeof MainLabels / sizeof MainLabels[0]);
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
        LabelDialog(dialog, front, FileExistLabels, sizeof FileExistLabels / sizeof FileExistLabels[0]);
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
        LabelDialog(dialog, front, PasswdLabels, sizeof PasswdLabels / sizeof PasswdLabels[0]);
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
