/* SFXmain: start-up and shutdown around the main dialog. */
#include "SFXmain.h"

#include "archive/SFXarch.h"
#include "archive/SFXcrc.h"
#include "platform/Platform.h"

int StubRun()
{
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    FileHandle installer = PlatformOpenRead(ownPath);
    if (installer == NoFile) {
        UiMessageBox(ownPath, "Ne peux ouvrir...");
        return 1;
    }
    OpenArchive(installer);
    BuildCrcTable();
    UiRunMainDialog();
    if (!CloseArchive())
        UiMessageBox("Erreur \xE0 la fermeture...", "Erreur");
    return 0;
}
