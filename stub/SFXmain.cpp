/* SFXmain: start-up and shutdown around the main dialog. */
#include "SFXmain.h"

#include "archive/SFXarch.h"
#include "archive/SFXcrc.h"
#include "platform/Platform.h"
#include "support/SFXtexts.h"

int StubRun(Installation *in)
{
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    FileHandle installer = PlatformOpenRead(ownPath);
    if (installer == NoFile) {
        UiMessageBox(in->ui, ownPath, TextOpenCaption);
        return 1;
    }
    OpenArchive(&in->reader, installer, &in->memory);
    BuildCrcTable();
    in->ui.calls->runMainDialog(in->ui.context);
    if (!CloseArchive(&in->reader))
        UiMessageBox(in->ui, TextCloseCaption, TextErrorCaption);
    return 0;
}
