/* UiWin32: the dialog side of the platform layer over user32.
 *
 * The main dialog's controls are found by id on the dialog window that the
 * logic holds as its DialogRef; the prompts and message boxes have no owner,
 * so the main dialog stays enabled while they are up (its own phase guard
 * ignores what arrives then). */
#include <windows.h>

#include "../../resources/resource.h"
#include "../../platform/Platform.h"
#include "DialogWin32.h"

static HWND Control(DialogRef d, int id)
{
    return GetDlgItem((HWND)d, id);
}

static LRESULT SendToList(DialogRef d, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageA(Control(d, VerificationListId), message, wParam, lParam);
}

void UiListClear(DialogRef d)
{
    SendToList(d, LB_RESETCONTENT, 0, 0);
}

void UiListAdd(DialogRef d, const char *text)
{
    SendToList(d, LB_ADDSTRING, 0, (LPARAM)text);
}

int UiListCount(DialogRef d)
{
    return (int)SendToList(d, LB_GETCOUNT, 0, 0);
}

int UiListSelectedCount(DialogRef d)
{
    return (int)SendToList(d, LB_GETSELCOUNT, 0, 0);
}

void UiListSetSelection(DialogRef d, bool selected, int index)
{
    SendToList(d, LB_SETSEL, selected ? TRUE : FALSE, (LPARAM)index);
}

static void SetControlText(DialogRef d, int id, const char *text)
{
    SendMessageA(Control(d, id), WM_SETTEXT, 0, (LPARAM)text);
}

void UiSetStatus(DialogRef d, const char *text)
{
    SetControlText(d, StatusLineId, text);
}

void UiSetLicenceText(DialogRef d, const char *text)
{
    SetControlText(d, LicenceTextId, text);
}

void UiSetPathField(DialogRef d, const char *text)
{
    SetControlText(d, PathFieldId, text);
}

int UiGetPathField(DialogRef d, char *buffer, int size)
{
    return (int)GetDlgItemTextA((HWND)d, PathFieldId, buffer, size);
}

void UiMessageBox(const char *text, const char *caption)
{
    MessageBoxA(NULL, text, caption, 0);
}

void UiRunFileExistPrompt()
{
    DialogBoxParamA(GetModuleHandleA(NULL), "FileExist", NULL, FileExistProc, 0);
}

void UiRunPasswdPrompt()
{
    DialogBoxParamA(GetModuleHandleA(NULL), "PASSWD", NULL, PasswdProc, 0);
}

void UiPumpOneMessage()
{
    MSG message;
    if (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void UiPostInstallCommand(DialogRef d)
{
    PostMessageA((HWND)d, WM_COMMAND, InstallButtonId, 0);
}

void UiRunMainDialog()
{
    DialogBoxParamA(GetModuleHandleA(NULL), "MainDialog", NULL, MainDialogProc, 0);
}
