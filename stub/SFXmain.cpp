/* SFXmain: start-up and shutdown around the main dialog, and the command
 * line around them. */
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
        UiNameBox(in->ui, ownPath, TextOpenCaption);
        return ExitDamaged;
    }
    OpenArchive(&in->reader, installer, &in->memory);
    BuildCrcTable();
    LogLine(in->ui.log, SizeStampMatches(&in->reader) ? TextLogStampGood : TextLogStampBad, ownPath);
    in->ui.calls->runMainDialog(in->ui.context);
    if (!CloseArchive(&in->reader))
        UiMessageBox(in->ui, TextCloseCaption, TextErrorCaption);
    return InstallationExitCode(in);
}

int RunInstaller(Installation *in, MainDialog *dialog, UnattendedRun *run, const char *commandLine)
{
    InstallerUi ui = StartUnattendedRun(run, commandLine, dialog, in->ui);
    in->ui = ui;
    in->memory.ui = ui;
    const CommandSwitches *s = &run->switches;
    int code = ExitCommandLine;
    if (s->fault != 0) {
        Text message = FrenchText(s->fault);
        TextAppend(message, TextFromBytes(s->faultAt, s->faultLength));
        UiNameBox(ui, message.bytes, TextErrorCaption);
    } else if (SwitchGiven(s, SwitchHelp)) {
        UiMessageBox(ui, SwitchList, TextProductName);
    } else {
        const char *destination = s->values[SwitchDestination];
        in->presetDestination = destination[0] != 0 ? destination : 0;
        in->leaveProgram = SwitchGiven(s, SwitchNoRun) ? NoRunSwitch : 0;
        code = StubRun(in);
    }
    return EndUnattendedRun(run, code);
}
