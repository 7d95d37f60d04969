/* SFXcmd: the command line's parser and the silent front end (see SFXcmd.h).
 *
 * The parser reads the whole line even after a fault, so that a /S anywhere
 * keeps a faulty line from showing a box that nobody would ever click. */
#include "SFXcmd.h"

#include "../platform/TextCodes.h"
#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"

/* In SwitchValue's order, one after the other. */
static const char SwitchNames[] = "D=\0LOG=\0PWDFILE=\0S\0KEEP\0NORUN\0?\0";

/* What an empty, over-long or unusable value of each is refused with. */
static const TextId ValueFaults[ValueSwitches] = {SaySwitchPath, SayLogFileMessage, SayPasswordFileMessage};

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* Where a word ends: at a blank outside quotes, or at the end of the line
 * for the last switch. */
static const char *EndOfWord(const char *p, bool toEnd)
{
    bool quoted = false;
    for (; *p != 0 && (toEnd || quoted || !IsBlank(*p)); p++)
        if (*p == '"')
            quoted = !quoted;
    return p;
}

/* The switch the line goes on with, in any letter case, *at moved past
 * its name; -1 when none (a switch without a value must end there). */
static int SwitchAt(const char **at)
{
    const char *p = *at + 1;
    if (**at != '/')
        return -1;
    int which = 0;
    for (const char *name = SwitchNames; *name != 0; name += TextLength(name) + 1, which++) {
        int n = 0;
        while (name[n] != 0 && (p[n] == name[n] || (p[n] >= 'a' && p[n] - 32 == name[n])))
            n++;
        if (name[n] == 0 && (name[n - 1] == '=' || p[n] == 0 || IsBlank(p[n]))) {
            *at = p + n;
            return which;
        }
    }
    return -1;
}

static void NoteFault(CommandSwitches *s, TextId message, const char *at, int length)
{
    if (LineFaulty(s))
        return;
    s->fault = message;
    s->faultAt = at;
    s->faultLength = length;
}

/* A blank before '/' is a switch that should not be there; Windows
 * refuses < > " | ? * and control characters in a path, and ':' but after
 * a drive letter. */
static TextId DestinationFault(const char *p)
{
    for (int i = 0; p[i] != 0; i++)
        if (IsBlank(p[i]) && p[i + 1] == '/')
            return SaySwitchNotLast;
    bool drive = (p[0] | 32) >= 'a' && (p[0] | 32) <= 'z' && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
    if (!drive && !(p[0] == '\\' && p[1] == '\\'))
        return SaySwitchPath;
    for (int i = 0; p[i] != 0; i++) {
        unsigned char c = (unsigned char)p[i];
        for (const char *refused = "<>\"|?*"; *refused != 0; refused++)
            if (c == (unsigned char)*refused)
                return SaySwitchPath;
        if (c < 32 || (c == ':' && i != 1))
            return SaySwitchPath;
    }
    return NoText;
}

void ParseCommandLine(CommandSwitches *s, const char *p)
{
    p = EndOfWord(p, false); /* the program's name, quoted or not */
    for (;;) {
        while (IsBlank(*p))
            p++;
        if (*p == 0)
            return;
        const char *token = p;
        int which = SwitchAt(&p);
        const char *end = EndOfWord(p, which == SwitchDestination);
        while (end > p && IsBlank(end[-1]))
            end--;
        TextId fault = which < 0 ? SaySwitchUnknown : SwitchGiven(s, which) ? SaySwitchTwice : NoText;
        if (which >= 0 && which < ValueSwitches) {
            /* A value in quotes loses them. */
            char *value = s->values[which];
            const char *from = p;
            const char *to = end;
            if (*from == '"' && to - from >= 2 && to[-1] == '"') {
                from++;
                to--;
            }
            int n = (int)(to - from);
            value[0] = 0;
            if (n > 0 && n < PathBufferSize && Utf16Length(from, n) <= PathFieldLength) {
                for (int i = 0; i < n; i++)
                    value[i] = from[i];
                value[n] = 0;
            }
            TextId valueFault = value[0] == 0                ? ValueFaults[which]
                                : which == SwitchDestination ? DestinationFault(value)
                                                             : NoText;
            if (valueFault != NoText) {
                fault = valueFault;
                value[0] = 0;
            }
        }
        if (which >= 0)
            s->given |= (uint8_t)(1 << which);
        if (fault != NoText)
            NoteFault(s, fault, token, (int)(end - token));
        p = end;
    }
}

/* The password of the encrypted entries: the file's first bytes, without
 * the line end an editor leaves; empty or longer than the prompt takes is
 * refused rather than cut. */
static bool ReadPasswordFile(UnattendedRun *u)
{
    FileHandle f = PlatformOpenRead(u->switches.values[SwitchPasswordFile]);
    if (f == NoFile)
        return false;
    char bytes[PasswordBufferSize + 2];
    int n = (int)PlatformRead(f, bytes, sizeof bytes);
    PlatformClose(f);
    while (n > 0 && (bytes[n - 1] == '\n' || bytes[n - 1] == '\r'))
        n--;
    if (n == 0 || n >= PasswordBufferSize)
        return false;
    for (int i = 0; i < n; i++)
        u->password[i] = bytes[i];
    u->passwordLength = n;
    return true;
}

/* The silent front end: no window; what would have been a box is only in
 * the log (UiMessageBox writes it there); the prompts get fixed answers. */
static UnattendedRun *RunOf(void *context)
{
    return (UnattendedRun *)context;
}

static void IgnoreText(void *, const char *) {}

static void IgnoreEvent(void *) {}

static void IgnoreBox(void *, const char *, const char *) {}

static int CopyField(char *to, const char *from, int size)
{
    int n = 0;
    while (n < size - 1 && from[n] != 0) {
        to[n] = from[n];
        n++;
    }
    to[n] = 0;
    return n;
}

static void KeepPathField(void *context, const char *text)
{
    CopyField(RunOf(context)->pathField, text, PathBufferSize);
}

static int GivePathField(void *context, char *buffer, int size)
{
    return CopyField(buffer, RunOf(context)->pathField, size);
}

/* Existing files are replaced, or all kept with /KEEP. */
static bool AnswerOverwrite(void *context, const Text &, bool *forAll)
{
    *forAll = true;
    return !SwitchGiven(&RunOf(context)->switches, SwitchKeep);
}

static Text AnswerPassword(void *context)
{
    UnattendedRun *u = RunOf(context);
    return TextFromBytes(u->password, u->passwordLength);
}

/* The dialog's steps without the dialog: the proposal (or /D=), the
 * listing, then "&Installer" at once. */
static void RunWithoutDialog(void *context)
{
    MainDialog *dialog = RunOf(context)->dialog;
    MainDialogInit(dialog);
    MainDialogCommand(dialog, CommandInstall);
}

static constexpr InstallerUiCalls SilentCallsTable()
{
    InstallerUiCalls c = {};
    c.setStatus = IgnoreText;
    c.setLicenceText = IgnoreText;
    c.setPathField = KeepPathField;
    c.getPathField = GivePathField;
    c.messageBox = IgnoreBox;
    c.askOverwrite = AnswerOverwrite;
    c.askPassword = AnswerPassword;
    c.pumpOneMessage = IgnoreEvent;
    c.postInstallCommand = IgnoreEvent;
    c.runMainDialog = RunWithoutDialog;
    return c;
}
static constexpr InstallerUiCalls SilentCalls = SilentCallsTable();
static_assert(AllUiCallsSet(SilentCalls), "every call of the table is set");

InstallerUi StartUnattendedRun(UnattendedRun *u, const char *commandLine, MainDialog *dialog, InstallerUi ui)
{
    CommandSwitches *s = &u->switches;
    ParseCommandLine(s, commandLine);
    u->log.file = NoFile;
    ui.log = &u->log;
    const char *logPath = s->values[SwitchLog];
    if (logPath[0] != 0 && (u->log.file = PlatformOpenAppend(logPath)) == NoFile)
        NoteFault(s, SayLogFileMessage, logPath, TextLength(logPath));
    const char *passwordFile = s->values[SwitchPasswordFile];
    if (passwordFile[0] != 0 && !ReadPasswordFile(u))
        NoteFault(s, SayPasswordFileMessage, passwordFile, TextLength(passwordFile));
    if (SwitchGiven(s, SwitchSilent)) {
        u->dialog = dialog;
        ui.calls = &SilentCalls;
        ui.context = u;
    }
    return ui;
}

void EndUnattendedRun(UnattendedRun *u, const InstallerUi &ui, int exitCode)
{
    char digit[2] = {(char)('0' + exitCode), 0};
    LogLine(ui, SayLogExitCode, digit);
    if (u->log.file != NoFile)
        PlatformClose(u->log.file);
}
