/* HeadlessUi: the dialog side of the platform layer without a screen.
 *
 * The main dialog, the prompts and the message boxes are played by a
 * script (the user's answers, given in advance) and every visible event is
 * written to a transcript, one line each:
 *   path TEXT | licence FIRST LINE | status TEXT | box CAPTION | TEXT
 *   prompt FileExist | MESSAGE | prompt PASSWD | run COMMAND | FOLDER | end
 * Texts are UTF-8 as the logic hands them, their control characters
 * turned into the pictures of them, so that a name holding a line feed cannot end
 * its line early and forge a "run" or "end" of its own.  A typed password
 * is never written to the transcript.
 *
 * These routines are the calls the logic reaches the user through
 * (InstallerUiCalls) and drive the dialog logic, as the Win32 dialog
 * procedures do on Windows: this is a front end, above the logic. */
#include "HeadlessUi.h"

#include <stdint.h>

#include <algorithm>
#include <utility>

#include "../../Dialog/SFXdlg.h"
#include "../../SFXmain.h"
#include "../../archive/SFXimage.h"
#include "../../archive/SFXremap.h"
#include "../../platform/TextCodes.h"
#include "../../platform/posix/PosixHost.h"

namespace {

/* One run of the dialog; HeadlessReset starts the next from a fresh one. */
struct HeadlessRunState {
    HeadlessScript script;
    std::string transcript;
    std::string pathField;
    bool dialogShown = false;
    std::deque<DialogCommand> postedCommands;
    std::vector<HeadlessBox> boxes;
    std::vector<std::string> started; /* command lines, UTF-8 */
    int endCount = 0;
    MainDialog dialog = MainDialog();
    Installation installation = Installation();
    UnattendedRun unattended = UnattendedRun();
    std::vector<uint8_t> buildData; /* the installer's build resource, if any */
};

/* The front end's own run, kept after it for the host to read. */
HeadlessRunState Run;
FILE *Echo = nullptr; /* the host program's choice, kept across runs */

/* A control character (0x00-0x1F, 0x7F) as its picture: U+2400 + c, and
 * U+2421 for DEL; a byte that starts no UTF-8 character as U+FFFD, as
 * Windows shows it.  A picture in a transcript always stands for an
 * escaped byte (no name or text can hold a control character); ordinary
 * texts come out unchanged. */
std::string ShownWithoutControls(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c;
        int n = DecodeUtf8(utf8.data() + i, (int)(utf8.size() - i), &c);
        if (n == 0)
            c = 0xFFFD, n = 1;
        else if (c < 0x20 || c == 0x7F)
            c = c == 0x7F ? 0x2421 : 0x2400 + c;
        char shown[4];
        out.append(shown, (size_t)EncodeUtf8(c, shown));
        i += (size_t)n;
    }
    return out;
}

HeadlessRunState *RunOf(void *context)
{
    return (HeadlessRunState *)context;
}

void Emit(HeadlessRunState &run, const std::string &line)
{
    std::string utf8 = ShownWithoutControls(line);
    run.transcript += utf8;
    run.transcript += '\n';
    if (Echo != nullptr) {
        fputs(utf8.c_str(), Echo);
        fputc('\n', Echo);
    }
}

std::string FirstLine(const char *text)
{
    std::string s = text;
    size_t end = s.find_first_of("\r\n");
    return end == std::string::npos ? s : s.substr(0, end);
}

/* What PlatformStartProgram hands over: the program is recorded, not run. */
/* The host's program starter knows no run: it records into the run under
 * way, the one HeadlessReset started. */
void RecordStartedProgram(const char *commandLine, const char *folder)
{
    Run.started.push_back(commandLine);
    Emit(Run, std::string("run ") + commandLine + " | " + folder);
}

void DispatchCommand(HeadlessRunState &run, DialogCommand id, bool &ended)
{
    if (MainDialogCommand(&run.dialog, id))
        ended = true;
}

void SetStatus(void *context, const char *text)
{
    HeadlessRunState &run = *RunOf(context);
    Emit(run, std::string("status ") + text);
}

void SetLicenceText(void *context, const char *text)
{
    HeadlessRunState &run = *RunOf(context);
    Emit(run, "licence " + FirstLine(text));
}

void SetPathField(void *context, const char *text)
{
    HeadlessRunState &run = *RunOf(context);
    run.pathField = text;
    if (run.dialogShown)
        Emit(run, "path " + run.pathField);
}

int GetPathField(void *context, char *buffer, int size)
{
    HeadlessRunState &run = *RunOf(context);
    int n = (int)std::min(run.pathField.size(), (size_t)size - 1);
    run.pathField.copy(buffer, (size_t)n);
    buffer[n] = 0;
    return n;
}

void ShowMessageBox(void *context, const char *text, const char *caption)
{
    HeadlessRunState &run = *RunOf(context);
    Emit(run, std::string("box ") + caption + " | " + text);
    run.boxes.push_back(HeadlessBox{Utf8ToAnsi(caption), Utf8ToAnsi(text)});
    HeadlessFlushEcho(); /* a person would see it now */
}

bool AskOverwrite(void *context, const Text &fileName, bool *forAll)
{
    HeadlessRunState &run = *RunOf(context);
    PromptExchange *prompts = &run.dialog.prompts;
    BeginFileExistPrompt(prompts, fileName);
    Emit(run, "prompt FileExist | " + std::string(FileExistMessage(&run.dialog).bytes));
    std::string answer = "no";
    if (!run.script.answers.empty()) {
        answer = run.script.answers.front();
        run.script.answers.pop_front();
    }
    bool yes = answer == "yes" || answer == "yes-all";
    bool all = answer == "yes-all" || answer == "no-all";
    FileExistCommand(prompts, yes, all);
    return FileExistAnswer(prompts, forAll);
}

Text AskPassword(void *context)
{
    HeadlessRunState &run = *RunOf(context);
    Emit(run, "prompt PASSWD");
    std::string typed;
    if (!run.script.passwords.empty()) {
        typed = run.script.passwords.front();
        run.script.passwords.pop_front();
    }
    PasswdOk(&run.dialog.prompts, typed.c_str());
    return PasswdAnswer(&run.dialog.prompts);
}

void PumpOneMessage(void *context)
{
    HeadlessRunState &run = *RunOf(context);
    /* A command waiting in the queue reaches the dialog as on Windows; the
     * dialog ignores it while it is installing. */
    if (run.postedCommands.empty())
        return;
    DialogCommand id = run.postedCommands.front();
    run.postedCommands.pop_front();
    bool ended = false;
    DispatchCommand(run, id, ended);
}

void PostInstallCommand(void *context)
{
    HeadlessRunState &run = *RunOf(context);
    run.postedCommands.push_back(CommandInstall);
}

void RunMainDialog(void *context)
{
    HeadlessRunState &run = *RunOf(context);
    MainDialogInit(&run.dialog);
    run.dialogShown = true;
    Emit(run, "path " + run.pathField);
    bool ended = false;
    while (!ended && !run.postedCommands.empty()) {
        DialogCommand id = run.postedCommands.front();
        run.postedCommands.pop_front();
        DispatchCommand(run, id, ended);
    }
    if (!ended) {
        if (run.script.quit) {
            DispatchCommand(run, CommandQuit, ended);
        } else {
            if (run.script.hasDest)
                SetPathField(context, run.script.dest.c_str());
            DispatchCommand(run, CommandInstall, ended);
        }
    }
    run.dialogShown = false;
    run.endCount++;
    Emit(run, "end");
}

constexpr InstallerUiCalls HeadlessCallsTable()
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
constexpr InstallerUiCalls HeadlessCalls = HeadlessCallsTable();
static_assert(AllUiCallsSet(HeadlessCalls), "every call of the table is set");

} // namespace

void HeadlessReset(const HeadlessScript &script, bool remap)
{
    Run = HeadlessRunState();
    Run.script = script;
    PrepareInstallation(&Run.installation, InstallerUi{&HeadlessCalls, &Run, nullptr, TextTable()},
                        remap ? ApplyRemapRules : nullptr);
    PrepareMainDialog(&Run.dialog, &Run.installation);
    HostSetProgramStarter(RecordStartedProgram);
}

bool HeadlessUseBuildOf(const uint8_t *image, size_t size, uint16_t userLanguage)
{
    uint32_t offset = 0, length = 0;
    uint32_t searched = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
    BuildResourceSearch found = FindBuildResource(image, searched, &offset, &length);
    Run.installation.userLanguage = userLanguage;
    if (found == BuildResourceNone)
        return true;
    /* Broken tables (or an empty resource) read as one zero byte, which no
     * build's resource is: the logic then calls the installer damaged, as
     * the stub would find no archive where its image says. */
    if (found == BuildResourceFound && length > 0)
        Run.buildData.assign(image + offset, image + offset + length);
    else
        Run.buildData.assign(1, 0);
    Run.installation.buildData = Run.buildData.data();
    Run.installation.buildDataSize = (uint32_t)Run.buildData.size();
    return found == BuildResourceFound;
}

Installation *HeadlessInstallation()
{
    return &Run.installation;
}

int HeadlessRunInstaller(const std::string &commandLine)
{
    return RunInstaller(&Run.installation, &Run.dialog, &Run.unattended, commandLine.c_str());
}

const std::string &HeadlessTranscript()
{
    return Run.transcript;
}

void HeadlessEchoTo(FILE *stream)
{
    Echo = stream;
}

void HeadlessFlushEcho()
{
    if (Echo != nullptr)
        fflush(Echo);
}

int HeadlessListCount()
{
    return Run.installation.state.entriesListed;
}

const std::vector<HeadlessBox> &HeadlessBoxes()
{
    return Run.boxes;
}

int HeadlessEndCount()
{
    return Run.endCount;
}

const std::vector<std::string> &HeadlessStartedCommands()
{
    return Run.started;
}
