/* UiWin32: the calls through which the logic reaches the user, over
 * user32, and the run that hands them to it.
 *
 * The main dialog's controls are found by id on its window; the prompts
 * and message boxes have no owner, so the main dialog stays enabled while
 * they are up (its own phase guard ignores what arrives then).  The
 * hidden VerificationList stays in the dialog's template; the logic keeps
 * its verdicts itself, so nothing fills it.  The texts arrive in UTF-8 and
 * go to Unicode windows through the W calls, so a name shows in its own
 * script whatever the machine's code page. */
#include <windows.h>

#include "../../SFXmain.h"
#include "../../platform/win32/WideText.h"
#include "../../resources/resource.h"
#include "DialogWin32.h"

static Win32Front *FrontOf(void *context)
{
    return (Win32Front *)context;
}

/* Without memory for the copy the control is emptied: WM_SETTEXT takes
 * null for an empty text. */
static void SetControlText(void *context, int id, const char *text)
{
    WCHAR *wide = WideCopy(text);
    SendMessageW(GetDlgItem(FrontOf(context)->dialog, id), WM_SETTEXT, 0, (LPARAM)wide);
    PlatformRelease(wide);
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

/* A field longer than PathFieldLength is cut at a character's end: a pair
 * of surrogates the cut would split goes whole.  The logic's buffer holds
 * three bytes a unit, so the UTF-8 always fits it. */
static int GetPathField(void *context, char *buffer, int size)
{
    WCHAR wide[PathFieldLength + 1];
    int units = (int)GetDlgItemTextW(FrontOf(context)->dialog, PathFieldId, wide, PathFieldLength + 1);
    if (units > 0 && IS_HIGH_SURROGATE(wide[units - 1]))
        units--;
    return Utf8FromWide(wide, units, buffer, size);
}

/* Without memory for a copy, the box shows an empty text or caption. */
static void ShowMessageBox(void *, const char *text, const char *caption)
{
    WCHAR *wideText = WideCopy(text), *wideCaption = WideCopy(caption);
    MessageBoxW(NULL, wideText, wideCaption, 0);
    PlatformRelease(wideText);
    PlatformRelease(wideCaption);
}

static bool AskOverwrite(void *context, const Text &fileName, bool *forAll)
{
    PromptExchange *prompts = &FrontOf(context)->main.prompts;
    BeginFileExistPrompt(prompts, fileName);
    DialogBoxParamW(GetModuleHandleA(NULL), L"FileExist", NULL, FileExistProc, (LPARAM)context);
    return FileExistAnswer(prompts, forAll);
}

static Text AskPassword(void *context)
{
    PromptExchange *prompts = &FrontOf(context)->main.prompts;
    DialogBoxParamW(GetModuleHandleA(NULL), L"PASSWD", NULL, PasswdProc, (LPARAM)context);
    return PasswdAnswer(prompts);
}

static void PumpOneMessage(void *)
{
    MSG message;
    if (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

static void PostInstallCommand(void *context)
{
    PostMessageW(FrontOf(context)->dialog, WM_COMMAND, InstallButtonId, 0);
}

static void RunMainDialog(void *context)
{
    DialogBoxParamW(GetModuleHandleA(NULL), L"MainDialog", NULL, MainDialogProc, (LPARAM)context);
}

static constexpr InstallerUiCalls Win32CallsTable()
{
    InstallerUiCalls c = {};
    c.setStatus = SetStatus;
    c.setLicenceText = SetLicenceText;
    c.setPathField = SetPathField;
    c.getPathField = GetPathField;
    c.messageBox = ShowMessageBox;
    c.askOverwrite = AskOverwrite;
    c.askPassword = AskPassword;
    c.pumpOneMessage = PumpOneMessage;
    c.postInstallCommand = PostInstallCommand;
    c.runMainDialog = RunMainDialog;
    return c;
}
static constexpr InstallerUiCalls Win32Calls = Win32CallsTable();
static_assert(AllUiCallsSet(Win32Calls), "every call of the table is set");

/* A publisher's build carries its values as a resource of the image
 * (archive/SFXbuild.h), which Windows has mapped with the image: found,
 * not copied.  The default build has none. */
static void ReadOwnBuildData(Installation *in)
{
    HRSRC found = FindResourceW(NULL, MAKEINTRESOURCEW(BuildDataId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    in->userLanguage = GetUserDefaultUILanguage();
    if (found == NULL)
        return;
    in->buildData = (const uint8_t *)LockResource(LoadResource(NULL, found));
    in->buildDataSize = SizeofResource(NULL, found);
}

int RunWin32Installer(const char *commandLine)
{
    Win32Front front = {};
    InstallerUi ui = {&Win32Calls, &front, 0, {0}};
    PrepareInstallation(&front.installation, ui, 0);
    ReadOwnBuildData(&front.installation);
    PrepareMainDialog(&front.main, &front.installation);
    return RunInstaller(&front.installation, &front.main, &front.unattended, commandLine);
}
