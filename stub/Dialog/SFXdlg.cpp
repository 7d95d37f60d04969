/* SFXdlg: main dialog state machine and prompt decisions (see SFXdlg.h). */
#include "SFXdlg.h"

#include "../platform/Platform.h"
#include "../support/SFXtexts.h"

// Moves the main dialog from Idle through Installing to Done, and holds what the two prompts were
// answered. PrepareMainDialog must run before MainDialogInit, which works through the installation
// pointer set there; after that, MainDialogCommand installs or quits, and either one ends in Done.
// The prompt routines share a PromptExchange: one call stores the answer, a later one reads it
// back.
enum DialogPhaseValue { PhaseIdle = 0, PhaseInstalling = 1, PhaseDone = 2 };

static const char RegistryKey[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\";

Text ProposedDestination(const char *defaultDestination)
{
    if (defaultDestination[0] != '\\')
        return TextFrom(defaultDestination);
    char folder[1001];
    PlatformReadRegistryString(RegistryKey, "ProgramFilesDir", folder, sizeof folder);
    if (folder[0] == 0)
        PlatformReadRegistryString(RegistryKey, "ProgramFilesPath", folder, sizeof folder);
    Text proposal = TextFrom(folder);
    TextAppendString(proposal, defaultDestination);
    return proposal;
}

void PrepareMainDialog(MainDialog *dialog, Installation *installation)
{
    *dialog = MainDialog();
    dialog->installation = installation;
}

void MainDialogInit(MainDialog *dialog)
{
    Installation *in = dialog->installation;
    dialog->phase = PhaseIdle;
    dialog->prompts = PromptExchange();
    StartInstallation(in);
    const char *preset = in->presetDestination;
    in->ui.calls->setPathField(in->ui.context, preset != 0 ? preset : ProposedDestination(in->build.destination).bytes);
    ArchivePass(in, true);
}

bool MainDialogCommand(MainDialog *dialog, DialogCommand command)
{
    /* While Installing, commands that slip in through a message pump do
     * nothing: no second pass, no quitting half-way. */
    if (dialog->phase == PhaseIdle) {
        if (command == CommandInstall) {
            dialog->phase = PhaseInstalling;
            InstallerCommand(dialog->installation);
            dialog->phase = PhaseDone;
        } else if (command == CommandQuit) {
            dialog->phase = PhaseDone;
        }
    }
    return dialog->phase == PhaseDone;
}

bool MainDialogEnded(const MainDialog *dialog)
{
    return dialog->phase == PhaseDone;
}

void BeginFileExistPrompt(PromptExchange *prompts, const Text &fileName)
{
    prompts->overwritePromptName = fileName;
    // overwriteAnswer is left alone here, so only the "for all" choice is cleared between files.
    prompts->dontAskAgain = false;
}

Text FileExistMessage(const MainDialog *dialog)
{
    Text message = dialog->prompts.overwritePromptName;
    TextAppend(message, ShownText(dialog->installation->ui, SayFileExistQuestion));
    return message;
}

void FileExistCommand(PromptExchange *prompts, bool overwrite, bool checked)
{
    prompts->overwriteAnswer = overwrite;
    prompts->dontAskAgain = checked;
}

bool FileExistAnswer(const PromptExchange *prompts, bool *forAll)
{
    *forAll = prompts->dontAskAgain;
    return prompts->overwriteAnswer;
}

void PasswdOk(PromptExchange *prompts, const char *typed)
{
    int n = 0;
    // Stops at 79 bytes to leave room for the terminator: 100 typed bytes give a passwordLength of
    // 79.
    while (n < PasswordBufferSize - 1 && typed[n] != 0) {
        prompts->passwordBuffer[n] = typed[n];
        n++;
    }
    prompts->passwordBuffer[n] = 0;
    prompts->passwordLength = n;
}

Text PasswdAnswer(const PromptExchange *prompts)
{
    return TextFromBytes(prompts->passwordBuffer, prompts->passwordLength);
}
