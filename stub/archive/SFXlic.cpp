/* SFXlic: licence file, directive line and post-install command.
 *
 * The first byte of the licence file may be a directive letter: a (a program
 * to start after the installation), v (the same, and the installation starts
 * by itself), d (hide the first line) or f (a value for /AFF= and a program).
 * The byte before the first LF is taken to be the line's CR and never belongs
 * to a value.  Positions below count from 1, as in the file format.
 *
 * Where the program is looked for is decided here: the archive's own file
 * (resolved to its full path under the destination), or, when the archive
 * holds no file of that name, the system folder, by its full path; never a
 * bare name, which Windows would look up in the installer's own folder
 * first (a downloads folder, where anything may lie). */
#include "SFXlic.h"

#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"

/* The first bytes of the licence file as read, and whether a value of its
 * directive did not fit a Text; one reading's, on the reader's stack. */
struct LicenceReading {
    char bytes[LicenseReadLimit + 1];
    bool valueTooLong;
};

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
    uint32_t got = PlatformRead(f, r.bytes, LicenseReadLimit);
    r.bytes[got] = 0;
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

bool IsPostInstallProgram(const Text &targetPath, const Text &program)
{
    return program.length != 0 &&
           TextEquals(LowerAscii(FileNamePart(SlashesToBackslashes(targetPath))), LowerAscii(program));
}

bool NamesPostInstallProgram(const Text &command, const Text &entryName)
{
    return IsPostInstallProgram(entryName, command);
}

ResolveResult ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath)
{
    if (!IsPostInstallProgram(targetPath, command))
        return NotTheProgram;
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    Text folder = StripTrailingBackslash(DirectoryPart(targetPath));
    /* '"', '/', '" /INIT /SELF=' and " /AFF=": 22 bytes around the parts. */
    if (folder.length + command.length + TextLength(ownPath) + aff.length + 22 > TextCapacity)
        return ProgramLineTooLong;
    /* The program's path is quoted: the proposed destination lies under
     * "C:\Program Files", and an unquoted path with a space would start
     * C:\Program.exe where one exists.  The arguments stay as programs
     * started this way expect them.  A quoted command holds '/', which no
     * file name does, so it is resolved at most once. */
    Text line = TextFrom("\"");
    TextAppend(line, folder);
    TextAppendString(line, "/");
    TextAppend(line, command);
    TextAppendString(line, "\" /INIT /SELF=");
    TextAppendString(line, ownPath);
    TextAppendString(line, " /AFF=");
    TextAppend(line, aff);
    command = line;
    return ProgramResolved;
}

bool SystemFolderCommand(const Text &command, Text &line)
{
    if (command.length == 0 || !TextEquals(FileNamePart(command), command) || !IsSafeEntryName(command))
        return false;
    char folder[PlatformPathSize];
    PlatformSystemFolder(folder, sizeof folder);
    if (folder[0] == 0)
        return false;
    Text path = StripTrailingBackslash(TextFrom(folder));
    TextAppendString(path, "\\");
    TextAppend(path, command);
    if (!PathExists(path.bytes))
        return false;
    line = TextFrom("\"");
    TextAppend(line, path);
    TextAppendString(line, "\"");
    return true;
}

void ReportCommandTooLong(const InstallerUi &ui)
{
    UiMessageBox(ui, TextCommandTooLongMessage, TextErrorCaption);
}

void RunPostInstallCommand(const Text &command, const char *folder)
{
    if (command.length == 0)
        return;
    PlatformSetCurrentFolder(folder);
    PlatformStartProgram(command.bytes);
}
