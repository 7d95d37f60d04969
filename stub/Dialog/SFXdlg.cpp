/* SFXdlg: main dialog state machine and prompt decisions (see SFXdlg.h). */
#include "SFXdlg.h"

#include "../archive/SFXpass.h"

int32_t DialogPhase = PhaseIdle;
/* What varies between builds is fixed in the stub's data. */
const char *DefaultDestination = "\\qz\\";
uint8_t RemapMode = 0;

uint8_t OverwritePolicy = OverwriteAsk;
uint8_t OverwriteAnswer = 0;
Text OverwritePromptName = {0, {0}};
char PasswordBuffer[PasswordBufferSize];
int PasswordLength = 0;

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
    UiSetPathField(dialog, ProposedDestination().bytes);
    OverwritePolicy = OverwriteAsk;
    ArchivePass(dialog, true);
    UiListSetSelection(dialog, true, -1);
}

bool MainDialogCommand(DialogRef dialog, int id)
{
    /* While Installing, commands that slip in through a message pump do
     * nothing: no second pass, no quitting half-way. */
    if (DialogPhase == PhaseIdle) {
        if (id == CommandInstall)
            InstallerCommand(dialog);
        else if (id == CommandQuit)
            DialogPhase = PhaseDone;
    }
    return DialogPhase == PhaseDone;
}

Text FileExistMessage()
{
    Text message = OverwritePromptName;
    TextAppendString(message, "...existe d\xE9j\xE0, \xE9"
                              "craser ?");
    return message;
}

void FileExistCommand(int id, bool checked)
{
    OverwriteAnswer = id == 1 ? 1 : 0;
    if (checked)
        OverwritePolicy = id == 1 ? OverwriteAlways : OverwriteNever;
}

void PasswdOk(const char *typed)
{
    int n = 0;
    while (n < PasswordBufferSize - 1 && typed[n] != 0) {
        PasswordBuffer[n] = typed[n];
        n++;
    }
    PasswordBuffer[n] = 0;
    PasswordLength = n;
}
