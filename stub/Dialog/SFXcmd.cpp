/* SFXcmd: the command line's parser and the silent front end (see SFXcmd.h).
 *
 * The parser reads the whole line even after a fault, and silence is
 * decided from the line's words before any switch is understood, so that
 * a /S anywhere keeps a faulty line from showing a box that nobody would
 * ever click. */
#include "SFXcmd.h"

#include "../platform/TextCodes.h"
#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"

/* One row per switch name: the name after its '/' and the switch it is.
 * Administrators type what they know from Inno Setup first: its
 * /VERYSILENT and /SILENT are our silence (we never show progress), its
 * /DIR= our /D= (but a word, as Inno reads it), its /SUPPRESSMSGBOXES and
 * /NORESTART are accepted, as a silent run shows no box and nothing here
 * restarts Windows.  The one list makes two tables that cannot drift
 * apart: the names, one block of NUL-ended texts (no pointer to relocate
 * for each), and the switches, a byte each, row for row. */
#define SFX_SWITCH_ROWS(X)                                                                                             \
    X("S", SwitchSilent)                                                                                               \
    X("D=", SwitchDestination)                                                                                         \
    X("LOG=", SwitchLog)                                                                                               \
    X("PWDFILE=", SwitchPasswordFile)                                                                                  \
    X("KEEP", SwitchKeep)                                                                                              \
    X("NORUN", SwitchNoRun)                                                                                            \
    X("?", SwitchHelp)                                                                                                 \
    X("VERYSILENT", SwitchSilent)                                                                                      \
    X("SILENT", SwitchSilent)                                                                                          \
    X("DIR=", SwitchDestination)                                                                                       \
    X("SUPPRESSMSGBOXES", SwitchNoBoxes)                                                                               \
    X("NORESTART", SwitchNoRestart)
#define SFX_SWITCH_NAME(name, which) name "\0"
#define SFX_SWITCH_OF(name, which) which,
static const char SwitchNames[] = SFX_SWITCH_ROWS(SFX_SWITCH_NAME);
static constexpr uint8_t SwitchOfRow[] = {SFX_SWITCH_ROWS(SFX_SWITCH_OF)};
#undef SFX_SWITCH_NAME
#undef SFX_SWITCH_OF

/* The row of our own /D=, which takes the rest of the line. */
enum { DestinationRow = 1 };
static_assert(SwitchOfRow[DestinationRow] == SwitchDestination, "DestinationRow is our own /D=");

/* What an empty or unusable value of each switch that takes one is refused
 * with, by switch (values are kept by number, below ValueSwitches). */
static const uint8_t ValueFaults[ValueSwitches] = {SaySwitchPath, SayLogFileMessage, SayPasswordFileMessage};

static constexpr bool RowsAreSwitches()
{
    for (uint8_t which : SwitchOfRow)
        if (which >= SwitchCount)
            return false;
    return true;
}
static_assert(RowsAreSwitches(), "every row names a switch");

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

/* The row of the switch the line goes on with, in any letter case, *at
 * moved past its name; -1 when none (a switch without a value must end
 * there). */
static int SwitchAt(const char **at)
{
    const char *p = *at + 1;
    if (**at != '/')
        return -1;
    int row = 0;
    for (const char *name = SwitchNames; *name != 0; name += TextLength(name) + 1, row++) {
        int n = 0;
        while (name[n] != 0 && (p[n] == name[n] || (p[n] >= 'a' && p[n] - 32 == name[n])))
            n++;
        if (name[n] == 0 && (SwitchOfRow[row] < ValueSwitches || p[n] == 0 || IsBlank(p[n]))) {
            *at = p + n;
            return row;
        }
    }
    return -1;
}

/* Whether a word of the line (which starts with a blank, or is empty)
 * begins with /S, or /V as Inno Setup's /VERYSILENT does, in any case:
 * after a blank or a quote, as a quote left open or a switch read into
 * /D= still shows what the administrator meant. */
static bool AsksForSilence(const char *p)
{
    for (; *p != 0; p++)
        if ((IsBlank(*p) || *p == '"') && p[1] == '/' && ((p[2] | 32) == 's' || (p[2] | 32) == 'v'))
            return true;
    return false;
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
    bool silent = AsksForSilence(p);
    for (;;) {
        while (IsBlank(*p))
            p++;
        if (*p == 0)
            break;
        const char *token = p;
        int row = SwitchAt(&p);
        int which = row >= 0 ? SwitchOfRow[row] : -1;
        /* /D= takes the rest of the line, as package managers append it;
         * Inno Setup's /DIR= is a word, quoted when it holds blanks. */
        const char *end = EndOfWord(p, row == DestinationRow);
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
            TextId valueFault = value[0] == 0                ? (TextId)ValueFaults[which]
                                : which == SwitchDestination ? DestinationFault(value)
                                                             : NoText;
            if (valueFault != NoText) {
                fault = valueFault;
                value[0] = 0;
            }
        }
        if (which >= 0)
            s->given |= (uint16_t)(1 << which);
        if (fault != NoText)
            NoteFault(s, fault, token, (int)(end - token));
        p = end;
    }
    if (silent)
        s->given |= 1 << SwitchSilent;
}

PasswordFileVerdict PasswordFromFileBytes(char *p, int n, char *password, int *length)
{
    if (n >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF') {
        p += 3;
        n -= 3;
    }
    int end = 0;
    for (; end < n && p[end] != '\n' && p[end] != '\r'; end++)
        /* No line of text holds a NUL; in UTF-16 every character of the
         * prompt's code page does. */
        if (p[end] == 0)
            return PasswordFileUtf16;
    /* What is not UTF-8 was written in the code page already. */
    p[end] = 0;
    char ansi[PasswordFileReadSize + 1];
    int converted = PlatformUtf8ToAnsi(p, ansi, sizeof ansi);
    if (converted < 0)
        return PasswordFileNotInCodePage;
    if (converted > 0) {
        p = ansi;
        end = converted;
    }
    if (end >= PasswordBufferSize)
        return PasswordFileTooLong;
    for (int i = 0; i < end; i++)
        password[i] = p[i];
    *length = end;
    return end == 0 ? PasswordFileEmpty : PasswordFileGood;
}

/* The password file's first line, into the run, or the fault noted.  A
 * file that cannot be opened reads as empty. */
static void ReadPasswordFile(UnattendedRun *u, const char *path, FileHandle f)
{
    char bytes[PasswordFileReadSize + 1];
    int n = (int)PlatformRead(f, bytes, PasswordFileReadSize);
    PasswordFileVerdict verdict = PasswordFromFileBytes(bytes, n, u->password, &u->passwordLength);
    if (verdict != PasswordFileGood)
        NoteFault(&u->switches, verdict == PasswordFileUtf16 ? SayPasswordFileUtf16 : SayPasswordFileMessage, path,
                  TextLength(path));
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
    /* The password file and the installer are held open while the log is
     * opened: Windows then refuses to open either for appending (they are
     * read without FILE_SHARE_WRITE), and the log never writes into them. */
    const char *passwordPath = s->values[SwitchPasswordFile];
    FileHandle passwordFile = NoFile;
    if (passwordPath[0] != 0) {
        passwordFile = PlatformOpenRegular(passwordPath, false);
        ReadPasswordFile(u, passwordPath, passwordFile);
    }
    const char *logPath = s->values[SwitchLog];
    if (logPath[0] != 0) {
        char ownPath[PlatformPathSize];
        PlatformOwnPath(ownPath, sizeof ownPath);
        FileHandle installer = PlatformOpenRead(ownPath);
        if ((u->log.file = PlatformOpenRegular(logPath, true)) == NoFile)
            NoteFault(s, SayLogFileMessage, logPath, TextLength(logPath));
        PlatformClose(installer);
    }
    if (passwordPath[0] != 0)
        PlatformClose(passwordFile);
    if (SwitchGiven(s, SwitchSilent)) {
        u->dialog = dialog;
        ui.calls = &SilentCalls;
        ui.context = u;
    }
    return ui;
}

int EndUnattendedRun(UnattendedRun *u, const InstallerUi &ui, int exitCode)
{
    char digit[2] = {(char)('0' + exitCode), 0};
    LogLine(ui, SayLogExitCode, digit);
    if (u->log.file != NoFile)
        PlatformClose(u->log.file);
    return u->log.cut && exitCode == ExitSuccess ? ExitLogCut : exitCode;
}
