/* SFXcmd: the command line's parser and the silent front end (see SFXcmd.h).
 *
 * The parser reads the whole line even after a fault, so that a /S anywhere
 * keeps a faulty line from showing a box that nobody would ever click. */
#include "SFXcmd.h"

#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"

static const char *const SwitchNames[] = {"S", "KEEP", "NORUN", "?", "LOG=", "PWDFILE=", "D="};

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p))
        p++;
    return p;
}

static int WordLength(const char *p)
{
    int n = 0;
    while (p[n] != 0 && !IsBlank(p[n]))
        n++;
    return n;
}

/* The length of name when p begins with it in any letter case; a switch
 * without a value must end there. */
static int MatchSwitch(const char *p, const char *name)
{
    int n = 0;
    for (; name[n] != 0; n++)
        if (p[n] != name[n] && !(p[n] >= 'a' && p[n] <= 'z' && p[n] - 32 == name[n]))
            return 0;
    if (name[n - 1] != '=' && p[n] != 0 && !IsBlank(p[n]))
        return 0;
    return n;
}

static void NoteFault(CommandSwitches *s, const char *message, const char *what, int length)
{
    if (s->problem.length != 0)
        return;
    s->problem = TextFrom(message);
    TextAppend(s->problem, TextFromBytes(what, length));
}

/* Windows refuses these in a path; ':' only after a drive letter. */
static bool IsSoundAbsolutePath(const char *p)
{
    bool drive = ((p[0] | 32) >= 'a' && (p[0] | 32) <= 'z' && p[1] == ':' && (p[2] == '\\' || p[2] == '/'));
    if (!drive && !(p[0] == '\\' && p[1] == '\\'))
        return false;
    for (int i = 0; p[i] != 0; i++) {
        unsigned char c = (unsigned char)p[i];
        for (const char *refused = "<>\"|?*"; *refused != 0; refused++)
            if (c == (unsigned char)*refused)
                return false;
        if (c < 32 || (c == ':' && i != 1))
            return false;
    }
    return true;
}

/* A value: quoted (up to the closing quote) or bare (up to a blank, or to
 * the end of the line for the last switch, blanks at its end left out).
 * Copied when it fits; returns where the line goes on, null when the value
 * is empty, unclosed or too long. */
static const char *ReadValue(const char *p, char *buffer, int size, bool toEnd, const char **rest)
{
    const char *end = p;
    const char *next;
    if (*p == '"') {
        end = ++p;
        while (*end != 0 && *end != '"')
            end++;
        if (*end == 0)
            return 0;
        next = end + 1;
    } else {
        while (*end != 0 && (toEnd || !IsBlank(*end)))
            end++;
        next = end;
        while (end > p && IsBlank(end[-1]))
            end--;
    }
    *rest = next;
    int n = (int)(end - p);
    if (n == 0 || n >= size)
        return 0;
    for (int i = 0; i < n; i++)
        buffer[i] = p[i];
    buffer[n] = 0;
    return next;
}

static const char *SkipProgramName(const char *p)
{
    if (*p == '"') {
        p++;
        while (*p != 0 && *p != '"')
            p++;
        return *p != 0 ? p + 1 : p;
    }
    return p + WordLength(p);
}

/* /D= is the last switch: after a quoted path only blanks, and a bare path
 * holds no blank followed by '/'. */
static bool EndsTheLine(const char *value, const char *rest)
{
    if (*SkipBlanks(rest) != 0)
        return false;
    for (int i = 0; value[i] != 0; i++)
        if (IsBlank(value[i]) && value[i + 1] == '/')
            return false;
    return true;
}

void ParseCommandLine(CommandSwitches *s, const char *line)
{
    const char *p = SkipProgramName(line);
    for (;;) {
        p = SkipBlanks(p);
        if (*p == 0)
            return;
        const char *token = p;
        int length = WordLength(p);
        int which = SwitchDestination;
        int n = 0;
        while (which >= 0 && (*p != '/' || (n = MatchSwitch(p + 1, SwitchNames[which])) == 0))
            which--;
        p += length;
        if (which < 0) {
            NoteFault(s, TextSwitchUnknown, token, length);
            continue;
        }
        if (SwitchGiven(s, which))
            NoteFault(s, TextSwitchTwice, token, length);
        s->given |= (uint8_t)(1 << which);
        const char *value = token + 1 + n;
        const char *rest = p;
        if (which == SwitchDestination) {
            if (ReadValue(value, s->destination, PathBufferSize, true, &rest) == 0 ||
                !IsSoundAbsolutePath(s->destination)) {
                NoteFault(s, TextSwitchPath, token, TextLength(token));
                s->destination[0] = 0;
            } else if (!EndsTheLine(s->destination, rest)) {
                NoteFault(s, TextSwitchNotLast, token, TextLength(token));
                s->destination[0] = 0;
            }
            return;
        }
        if (which == SwitchLog || which == SwitchPasswordFile) {
            char *buffer = which == SwitchLog ? s->logPath : s->passwordFile;
            if (ReadValue(value, buffer, PlatformPathSize, false, &rest) == 0)
                NoteFault(s, which == SwitchLog ? TextLogFileMessage : TextPasswordFileMessage, token,
                          (int)(rest - token));
            p = rest;
        }
    }
}

/* The password of the encrypted entries: the file's first bytes, without
 * the line end an editor leaves; empty or longer than the prompt takes is
 * refused rather than cut. */
static bool ReadPasswordFile(UnattendedRun *u)
{
    FileHandle f = PlatformOpenRead(u->switches.passwordFile);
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

static void KeepPathField(void *context, const char *text)
{
    char *field = RunOf(context)->pathField;
    int n = 0;
    while (n < PathBufferSize - 1 && text[n] != 0) {
        field[n] = text[n];
        n++;
    }
    field[n] = 0;
}

static int GivePathField(void *context, char *buffer, int size)
{
    const char *field = RunOf(context)->pathField;
    int n = 0;
    while (n < size - 1 && field[n] != 0) {
        buffer[n] = field[n];
        n++;
    }
    buffer[n] = 0;
    return n;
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
    if (u->passwordLength == 0)
        LogLine(&u->log, TextLogNoPassword);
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

static const InstallerUiCalls SilentCalls = {IgnoreText,  IgnoreText,      KeepPathField,  GivePathField,
                                             IgnoreBox,   AnswerOverwrite, AnswerPassword, IgnoreEvent,
                                             IgnoreEvent, RunWithoutDialog};

InstallerUi StartUnattendedRun(UnattendedRun *u, const char *commandLine, MainDialog *dialog, InstallerUi ui)
{
    CommandSwitches *s = &u->switches;
    ParseCommandLine(s, commandLine);
    u->log.file = NoFile;
    ui.log = &u->log;
    if (s->logPath[0] != 0) {
        u->log.file = PlatformOpenAppend(s->logPath);
        if (u->log.file == NoFile)
            NoteFault(s, TextLogFileMessage, s->logPath, TextLength(s->logPath));
    }
    if (s->passwordFile[0] != 0 && !ReadPasswordFile(u))
        NoteFault(s, TextPasswordFileMessage, s->passwordFile, TextLength(s->passwordFile));
    if (SwitchGiven(s, SwitchSilent)) {
        u->dialog = dialog;
        ui.calls = &SilentCalls;
        ui.context = u;
    }
    return ui;
}

void EndUnattendedRun(UnattendedRun *u, int exitCode)
{
    char digit[2] = {(char)('0' + exitCode), 0};
    LogLine(&u->log, TextLogExitCode, digit);
    if (u->log.file != NoFile)
        PlatformClose(u->log.file);
}
