/* SFXmain: start-up and shutdown around the main dialog, and the command
 * line around them. */
#include "SFXmain.h"

#include "archive/SFXarch.h"
#include "platform/Platform.h"
#include "support/SFXtexts.h"

int StubRun(Installation *in)
{
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    FileHandle installer = PlatformOpenRead(ownPath);
    if (installer == NoFile) {
        UiNameBox(in->ui, ownPath, SayOpenCaption);
        return ExitDamaged;
    }
    OpenArchive(&in->reader, installer, &in->memory);
    in->reader.archiveStart = in->build.archiveStart;
    LogLine(in->ui, SizeStampMatches(&in->reader) ? SayLogStampGood : SayLogStampBad, ownPath);
    in->ui.calls->runMainDialog(in->ui.context);
    if (!CloseArchive(&in->reader))
        UiMessageBox(in->ui, SayCloseCaption, SayErrorCaption);
    return InstallationExitCode(in);
}

/* The build's values before anything is shown, so that even a fault of
 * the command line is told in the build's language.  A resource that is
 * not a build's is a damaged installer: its archive cannot be placed. */
static bool ReadBuild(Installation *in)
{
    if (in->buildData == 0)
        return true;
    if (!ReadBuildData(in->buildData, in->buildDataSize, in->userLanguage, &in->build))
        return false;
    in->ui.texts = in->build.texts;
    return true;
}

int RunInstaller(Installation *in, MainDialog *dialog, UnattendedRun *run, const char *commandLine)
{
    bool buildRead = ReadBuild(in);
    InstallerUi ui = StartUnattendedRun(run, commandLine, dialog, in->ui);
    in->ui = ui;
    const CommandSwitches *s = &run->switches;
    int code = ExitCommandLine;
    if (LineFaulty(s)) {
        Text message = ShownText(ui, s->fault);
        TextAppend(message, TextFromBytes(s->faultAt, s->faultLength));
        UiNameBox(ui, message.bytes, SayErrorCaption);
    } else if (!buildRead) {
        UiMessageBox(ui, SayStampMessage, SayErrorCaption);
        code = ExitDamaged;
    } else if (SwitchGiven(s, SwitchHelp)) {
        UiMessageBox(ui, SaySwitchList, SayProductName);
    } else {
        const char *destination = s->values[SwitchDestination];
        in->presetDestination = destination[0] != 0 ? destination : 0;
        in->leaveProgram = SwitchGiven(s, SwitchNoRun);
        code = StubRun(in);
    }
    return EndUnattendedRun(run, ui, code);
}
