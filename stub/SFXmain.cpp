/* SFXmain: start-up and shutdown around the main dialog. */
#include "SFXmain.h"

#include "Dialog/SFXdlg.h"
#include "archive/SFXarch.h"
#include "archive/SFXcrc.h"
#include "archive/SFXcrypt.h"
#include "archive/SFXlic.h"
#include "archive/SFXpass.h"
#include "platform/Platform.h"
#include "support/SFXmem.h"

int StubRun()
{
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    ArchiveHandle = PlatformOpenRead(ownPath);
    if (ArchiveHandle == NoFile) {
        UiMessageBox(ownPath, "Ne peux ouvrir...");
        return 0;
    }
    BuildCrcTable();
    UiRunMainDialog();
    if (!PlatformClose(ArchiveHandle))
        UiMessageBox("Erreur \xE0 la fermeture...", "Erreur");
    ArchiveHandle = NoFile;
    ReleaseCrcTable();
    return 0;
}

void StubResetState()
{
    DialogPhase = PhaseIdle;
    OverwritePolicy = OverwriteAsk;
    OverwriteAnswer = 0;
    OverwritePromptName = EmptyText();
    PasswordBuffer[0] = 0;
    PasswordLength = 0;
    StoredPassword = EmptyText();
    EntryAccepted = false;
    ResetPassState();
    ResetMemoryState();
    ResetPostInstallState();
}
