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

static char LicenseBuffer[LicenseReadLimit + 1];
/* Set while reading a licence when a value does not fit a Text. */
static bool ValueTooLong;

static bool IsDirectiveLetter(char c)
{
    return c == 'a' || c == 'v' || c == 'd' || c == 'f';
}

/* Bytes from..to of the first line (L bytes), clamped to it.  Positions are
 * taken on the buffer, not on a Text, so that a first line longer than a
 * Text still finds its '|' and its end where they are; a value too long for
 * a Text is refused, not cut: a cut command would start another program, a
 * cut /AFF= value would tell it something else. */
static Text FirstLineSlice(int from, int to, int L)
{
    if (from < 1)
        from = 1;
    if (to > L)
        to = L;
    if (to < from)
        return EmptyText();
    if (to - from + 1 > TextCapacity) {
        ValueTooLong = true;
        return EmptyText();
    }
    return TextFromBytes(LicenseBuffer + from - 1, to - from + 1);
}

/* Position of the first '|' of the first line, 0 when it has none. */
static int FirstBarPosition(int L)
{
    for (int i = 0; i < L; i++)
        if (LicenseBuffer[i] == '|')
            return i + 1;
    return 0;
}

static void ReadDirective(int L, DialogRef dialog, Text &command, Text &aff)
{
    char letter = LicenseBuffer[0];
    if (letter == 'a' || letter == 'v') {
        command = FirstLineSlice(3, L - 1, L);
        if (letter == 'v')
            UiPostInstallCommand(dialog);
    } else if (letter == 'f') {
        int P = FirstBarPosition(L);
        aff = FirstLineSlice(3, P - 1, L);
        command = FirstLineSlice(P + 1, L - 1, L);
    }
}

bool ReadLicenseFile(const Text &path, DialogRef dialog, Text &command, Text &aff)
{
    ValueTooLong = false;
    FileHandle f = PlatformOpenRead(path.bytes);
    if (f == NoFile)
        return true;
    uint32_t got = PlatformRead(f, LicenseBuffer, LicenseReadLimit);
    LicenseBuffer[got] = 0;
    int length = TextLength(LicenseBuffer);
    int L = 0;
    while (L < length && LicenseBuffer[L] != '\n')
        L++;
    const char *shown;
    if (length > 0 && IsDirectiveLetter(LicenseBuffer[0])) {
        ReadDirective(L, dialog, command, aff);
        shown = L < length ? LicenseBuffer + L + 1 : LicenseBuffer + length;
    } else {
        /* No directive line: only the first byte is hidden. */
        shown = length > 0 ? LicenseBuffer + 1 : LicenseBuffer;
    }
    UiSetLicenceText(dialog, shown);
    PlatformClose(f);
    if (ValueTooLong) {
        command = EmptyText();
        aff = EmptyText();
    }
    return !ValueTooLong;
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
    /* Quotes, "/", " /INIT /SELF=" and " /AFF=": 21 bytes around the parts. */
    if (folder.length + command.length + TextLength(ownPath) + aff.length + 21 > TextCapacity)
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

void ReportCommandTooLong()
{
    UiMessageBox("Commande de fin d'installation trop longue : elle ne sera pas lanc\xE9"
                 "e.",
                 "Erreur");
}

void RunPostInstallCommand(const Text &command, const char *folder)
{
    if (command.length == 0)
        return;
    PlatformSetCurrentFolder(folder);
    PlatformStartProgram(command.bytes);
}
