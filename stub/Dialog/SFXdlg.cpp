/* SFXdlg: main dialog state machine and prompt decisions (see SFXdlg.h). */
#include "SFXdlg.h"

#include "../archive/SFXpass.h"
#include "../archive/SFXprompts.h"

enum DialogPhaseValue { PhaseIdle = 0, PhaseInstalling = 1, PhaseDone = 2 };

/* The dialog's phase and what its prompts were last told and answered. */
struct DialogState {
    int32_t phase = PhaseIdle;
    Text overwritePromptName = {0, {0}};
    bool overwriteAnswer = false; /* Oui */
    bool dontAskAgain = false;
    char passwordBuffer[PasswordBufferSize] = {0};
    int passwordLength = 0;
};
static DialogState Dialog;

/* What varies between builds is fixed in the stub's data. */
static const char *const DefaultDestination = "\\qz\\";

static const char RegistryKey[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\";

Text ProposedDestination()
{
    if (DefaultDestination[0] != '\\')
        return TextFrom(DefaultDestination);
    char folder[1001];
    PlatformReadRegistryString(RegistryKey, "ProgramFilesDir", folder, sizeof folder);
    if (folder[0] == 0)
        PlatformReadRegistryString(RegistryKey, "ProgramFilesPath", folder, sizeof folder);
    Text proposal = TextFrom(folder);
    TextAppendString(proposal, DefaultDestination);
    return proposal;
}

void MainDialogInit(DialogRef dialog)
{
    Dialog = DialogState();
    StartInstallation();
    UiSetPathField(dialog, ProposedDestination().bytes);
    ArchivePass(dialog, true);
    UiListSetSelection(dialog, true, -1);
}

bool MainDialogCommand(DialogRef dialog, int id)
{
    /* While Installing, commands that slip in through a message pump do
     * nothing: no second pass, no quitting half-way. */
    if (Dialog.phase == PhaseIdle) {
        if (id == CommandInstall) {
            Dialog.phase = PhaseInstalling;
            InstallerCommand(dialog);
            Dialog.phase = PhaseDone;
        } else if (id == CommandQuit) {
            Dialog.phase = PhaseDone;
        }
    }
    return Dialog.phase == PhaseDone;
}

bool MainDialogEnded()
{
    return Dialog.phase == PhaseDone;
}

Text FileExistMessage()
{
    Text message = Dialog.overwritePromptName;
    TextAppendString(message, "...existe d\xE9j\xE0, \xE9"
                              "craser ?");
    return message;
}

void FileExistCommand(int id, bool checked)
{
    Dialog.overwriteAnswer = id == 1;
    Dialog.dontAskAgain = checked;
}

/* A prompt that could not be shown leaves the answer it last gave. */
bool AskOverwrite(const Text &fileName, bool *forAll)
{
    Dialog.overwritePromptName = fileName;
    Dialog.dontAskAgain = false;
    UiRunFileExistPrompt();
    *forAll = Dialog.dontAskAgain;
    return Dialog.overwriteAnswer;
}

void PasswdOk(const char *typed)
{
    int n = 0;
    while (n < PasswordBufferSize - 1 && typed[n] != 0) {
        Dialog.passwordBuffer[n] = typed[n];
        n++;
    }
    Dialog.passwordBuffer[n] = 0;
    Dialog.passwordLength = n;
}

Text AskPassword()
{
    UiRunPasswdPrompt();
    return TextFromBytes(Dialog.passwordBuffer, Dialog.passwordLength);
}
