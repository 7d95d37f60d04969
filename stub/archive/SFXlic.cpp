/* SFXlic: licence file, directive line and post-install command.
 *
 * The first byte of the licence file may be a directive letter: a (a program
 * to start after the installation), v (the same, and the installation starts
 * by itself), d (hide the first line) or f (a value for /AFF= and a program).
 * The byte before the first LF is taken to be the line's CR and never belongs
 * to a value.  Positions below count from 1, as in the file format.
 *
 * The command is read as the system reads a command line: a program and
 * its arguments.  Where the program is looked for is decided here: the
 * archive's own file (resolved to its full path under the destination), or,
 * when the archive holds no file of that name, the system folder and then
 * the Windows folder, by its full path; never a bare name, which Windows
 * would look up in the installer's own folder first (a downloads folder,
 * where anything may lie).  Only a command that is exactly an entry's file
 * name gets " /INIT /SELF=<installer> /AFF=<value>" after it. */
#include "SFXlic.h"

#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"

/* The first bytes of the licence file as read, then as UTF-8, and whether
 * a value of its directive did not fit a Text; one reading's, on the
 * reader's stack. */
struct LicenceReading {
    char raw[LicenseReadLimit];
    char bytes[3 * LicenseReadLimit + 1]; /* a byte of a code page: three of UTF-8 at most */
    bool valueTooLong;
};

/* The licence's bytes as UTF-8: a file that starts with the UTF-8
 * byte-order mark is UTF-8 already and loses the mark, which is neither
 * shown nor taken for a directive letter; any other is in the machine's
 * code page, as licences were before UTF-8. */
static void LicenceAsUtf8(LicenceReading &r, int got)
{
    if (got >= 3 && r.raw[0] == '\xEF' && r.raw[1] == '\xBB' && r.raw[2] == '\xBF') {
        for (int i = 3; i < got; i++)
            r.bytes[i - 3] = r.raw[i];
        r.bytes[got - 3] = 0;
    } else if (PlatformAnsiToUtf8(r.raw, got, r.bytes, (int)sizeof r.bytes) < 0) {
        r.bytes[0] = 0;
    }
}

static bool IsDirectiveLetter(char c)
{
    return c == 'a' || c == 'v' || c == 'd' || c == 'f';
}

/* Bytes from..to of the first line (L bytes), clamped to it.  Positions are
 * taken on the buffer, not on a Text, so that a first line longer than a
 * Text still finds its '|' and its end where they are; a value too long for
 * a Text is refused, not cut: a cut command would start another program, a
 * cut /AFF= value would tell it something else. */
static Text FirstLineSlice(LicenceReading &r, int from, int to, int L)
{
    if (from < 1)
        from = 1;
    if (to > L)
        to = L;
    if (to < from)
        return EmptyText();
    if (to - from + 1 > TextCapacity) {
        r.valueTooLong = true;
        return EmptyText();
    }
    return TextFromBytes(r.bytes + from - 1, to - from + 1);
}

/* Position of the first '|' of the first line, 0 when it has none. */
static int FirstBarPosition(const LicenceReading &r, int L)
{
    for (int i = 0; i < L; i++)
        if (r.bytes[i] == '|')
            return i + 1;
    return 0;
}

static void ReadDirective(LicenceReading &r, int L, const InstallerUi &ui, Text &command, Text &aff)
{
    char letter = r.bytes[0];
    if (letter == 'a' || letter == 'v') {
        command = FirstLineSlice(r, 3, L - 1, L);
        if (letter == 'v')
            ui.calls->postInstallCommand(ui.context);
    } else if (letter == 'f') {
        int P = FirstBarPosition(r, L);
        aff = FirstLineSlice(r, 3, P - 1, L);
        command = FirstLineSlice(r, P + 1, L - 1, L);
    }
}

bool ReadLicenseFile(const Text &path, const InstallerUi &ui, Text &command, Text &aff)
{
    FileHandle f = PlatformOpenRead(path.bytes);
    if (f == NoFile)
        return true;
    LicenceReading r;
    r.valueTooLong = false;
    LicenceAsUtf8(r, (int)PlatformRead(f, r.raw, LicenseReadLimit));
    int length = TextLength(r.bytes);
    int L = 0;
    while (L < length && r.bytes[L] != '\n')
        L++;
    const char *shown;
    if (length > 0 && IsDirectiveLetter(r.bytes[0])) {
        ReadDirective(r, L, ui, command, aff);
        shown = L < length ? r.bytes + L + 1 : r.bytes + length;
    } else {
        /* No directive line: only the first byte is hidden. */
        shown = length > 0 ? r.bytes + 1 : r.bytes;
    }
    ui.calls->setLicenceText(ui.context, shown);
    PlatformClose(f);
    if (r.valueTooLong) {
        command = EmptyText();
        aff = EmptyText();
    }
    return !r.valueTooLong;
}

bool PostInstallProgram(const Text &command, Text &program, const char *&arguments)
{
    const char *p = command.bytes;
    bool quoted = *p == '"';
    p += quoted;
    /* A quoted program ends at the next quote, another at a space or tab. */
    char stop = quoted ? '"' : ' ';
    char otherStop = quoted ? '"' : '\t';
    int n = 0;
    while (p[n] != 0 && p[n] != stop && p[n] != otherStop)
        n++;
    /* A closing quote belongs to the program, not to its arguments. */
    arguments = p + n + (p[n] == '"');
    program = TextFromBytes(p, n);
    if (n == 0)
        return false;
    if (TextFind(program, ".") == 0)
        TextAppendString(program, ".exe");
    return TextFind(program, "\\") + TextFind(program, "/") == 0 && IsSafeEntryName(program);
}

ProgramMatch MatchPostInstallProgram(const Text &command, const Text &targetPath, Text &program, const char *&arguments)
{
    Text name = FileNamePart(targetPath);
    bool found = PostInstallProgram(command, program, arguments);
    if (command.length != 0 && SameFileName(name, command))
        return MatchWholeName;
    return found && SameFileName(name, program) ? MatchProgramName : MatchNone;
}

/* line := path quoted, then tail; refused whole, never cut, when the line
 * would not fit.  The path is quoted because the proposed destination lies
 * under "C:\Program Files": unquoted, a path with a space would start
 * C:\Program.exe where one exists. */
static ResolveResult QuotedCommandLine(Text &line, const Text &path, const char *tail)
{
    if (path.length + 2 + TextLength(tail) > TextCapacity)
        return ProgramLineTooLong;
    /* Built aside: tail may lie in line itself. */
    Text built = TextFrom("\"");
    TextAppend(built, path);
    TextAppendString(built, "\"");
    TextAppendString(built, tail);
    line = built;
    return ProgramResolved;
}

ResolveResult ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath)
{
    Text program;
    const char *arguments;
    ProgramMatch match = MatchPostInstallProgram(command, targetPath, program, arguments);
    if (match == MatchNone)
        return NotTheProgram;
    /* The folder and the name are joined by '/', the name spelled as the
     * command spells it. */
    Text path = StripTrailingBackslash(DirectoryPart(targetPath));
    TextAppendString(path, "/");
    TextAppend(path, match == MatchWholeName ? command : program);
    if (match == MatchProgramName)
        return QuotedCommandLine(command, path, arguments);
    /* Cut at a Text's capacity only when the line cannot fit anyway. */
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    Text tail = TextFrom(" /INIT /SELF=");
    TextAppendString(tail, ownPath);
    TextAppendString(tail, " /AFF=");
    TextAppend(tail, aff);
    return QuotedCommandLine(command, path, tail.bytes);
}

ResolveResult SystemFolderCommand(const Text &command, Text &line)
{
    Text program;
    const char *arguments;
    if (!PostInstallProgram(command, program, arguments))
        return NotTheProgram;
    /* Where the system itself would look after the installer's and the
     * current folder, which hold what came with the download and what was
     * there before: never a program of either.  The system folder first,
     * then the Windows folder, which is the folder that holds it (the
     * shared one, never a user's own). */
    char system[PlatformPathSize];
    PlatformSystemFolder(system, sizeof system);
    Text folder = TextFrom(system);
    for (int i = 0; i < 2 && folder.length != 0; i++) {
        Text path = StripTrailingBackslash(folder);
        TextAppendString(path, "\\");
        TextAppend(path, program);
        if (PathExists(path.bytes))
            return QuotedCommandLine(line, path, arguments);
        folder = DirectoryPart(folder);
    }
    return NotTheProgram;
}

void ReportCommandTooLong(const InstallerUi &ui)
{
    UiMessageBox(ui, SayCommandTooLongMessage, SayErrorCaption);
}

void RunPostInstallCommand(const Text &command, const char *folder)
{
    if (command.length == 0)
        return;
    PlatformSetCurrentFolder(folder);
    PlatformStartProgram(command.bytes);
}
