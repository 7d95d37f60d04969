/* UiWin32: the calls through which the logic reaches the user, over
 * user32, and the run that hands them to it.
 *
 * The main dialog's controls are found by id on its window; the prompts
 * and message boxes have no owner, so the main dialog stays enabled while
 * they are up (its own phase guard ignores what arrives then).  The
 * hidden VerificationList stays in the dialog's template; the logic keeps
 * its verdicts itself, so nothing fills it. */
#include <windows.h>

#include "../../SFXmain.h"
#include "../../resources/resource.h"
#include "DialogWin32.h"

static Win32Front *FrontOf(void *context)
{
    return (Win32Front *)context;
}

static void SetControlText(void *context, int id, const char *text)
{
    SendMessageA(GetDlgItem(FrontOf(context)->dialog, id), WM_SETTEXT, 0, (LPARAM)text);
}

static void SetStatus(void *context, const char *text)
{
    SetControlText(context, StatusLineId, text);
}

static void SetLicenceText(void *context, const char *text)
{
    SetControlText(context, LicenceTextId, text);
}

static void SetPathField(void *context, const char *text)
{
    SetControlText(context, PathFieldId, text);
}

static int GetPathField(void *context, char *buffer, int size)
{
    return (int)GetDlgItemTextA(FrontOf(context)->dialog, PathFieldId, buffer, size);
}

static void ShowMessageBox(void *, const char *text, const char *caption)
{
    MessageBoxA(NULL, text, caption, 0);
}

static bool AskOverwrite(void *context, const Text &fileName, bool *forAll)
{
    PromptExchange *prompts = &FrontOf(context)->main.prompts;
    BeginFileExistPrompt(prompts, fileName);
    DialogBoxParamA(GetModuleHandleA(NULL), "FileExist", NULL, FileExistProc, (LPARAM)prompts);
    return FileExistAnswer(prompts, forAll);
}

static Text AskPassword(void *context)
{
    PromptExchange *prompts = &FrontOf(context)->main.prompts;
    DialogBoxParamA(GetModuleHandleA(NULL), "PASSWD", NULL, PasswdProc, (LPARAM)prompts);
    return PasswdAnswer(prompts);
}

static void PumpOneMessage(void *)
{
    MSG message;
    if (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

static void PostInstallCommand(void *context)
{
    PostMessageA(FrontOf(context)->dialog, WM_COMMAND, InstallButtonId, 0);
}

static void RunMainDialog(void *context)
{
    DialogBoxParamA(GetModuleHandleA(NULL), "MainDialog", NULL, MainDialogProc, (LPARAM)context);
}

static const InstallerUiCalls Win32Calls = {SetStatus,          SetLicenceText, SetPathField, GetPathField,
                                            ShowMessageBox,     AskOverwrite,   AskPassword,  PumpOneMessage,
                                            PostInstallCommand, RunMainDialog};

int RunWin32Installer(const char *commandLine)
{
    Win32Front front = {};
    InstallerUi ui = {&Win32Calls, &front, 0};
    PrepareInstallation(&front.installation, ui, false);
    PrepareMainDialog(&front.main, &front.installation);
    return RunInstaller(&front.installation, &front.main, &front.unattended, commandLine);
}
