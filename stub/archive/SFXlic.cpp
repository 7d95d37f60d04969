/* SFXlic: licence file, directive line and post-install command.
 *
 * The first byte of the licence file may be a directive letter: a (a program
 * to start after the installation), v (the same, and the installation starts
 * by itself), d (hide the first line) or f (a value for /AFF= and a program).
 * The byte before the first LF is taken to be the line's CR and never belongs
 * to a value.  Positions below count from 1, as in the file format.
 *
 * The program is started only when what is started is known: the
 * archive's own file, written and verified in this run (or kept by the
 * user), or, when the archive holds no file of that name, a program of the
 * system folder, by its full path.  Never after a failed installation, and
 * never by a bare name, which Windows would look up in the installer's own
 * folder first (a downloads folder, where anything may lie). */
#include "SFXlic.h"

#include "../support/SFXpath.h"

Text PostInstallCommand = {0, {0}};
Text AffValue = {0, {0}};

static char LicenseBuffer[LicenseReadLimit + 1];
/* What the install pass learnt of the program. */
static bool ProgramNamed;    /* an entry bears its name */
static bool ProgramResolved; /* the command points at that entry's target */
static bool ProgramVerified; /* and that entry was verified or kept */
/* A command or /AFF= value longer than a Text: it is refused, not cut. */
static bool CommandTooLong;

static const char CommandTooLongMessage[] = "Commande de fin d'installation trop longue : elle ne sera pas lanc\xE9"
                                            "e.";

static bool IsDirectiveLetter(char c)
{
    return c == 'a' || c == 'v' || c == 'd' || c == 'f';
}

/* Bytes from..to of the first line (L bytes), clamped to it.  Positions are
 * taken on the buffer, not on a Text, so that a first line longer than a
 * Text still finds its '|' and its end where they are; a value too long for
 * a Text is not cut but refused, with the command it belongs to. */
static Text FirstLineSlice(int from, int to, int L)
{
    if (from < 1)
        from = 1;
    if (to > L)
        to = L;
    if (to < from)
        return EmptyText();
    if (to - from + 1 > TextCapacity) {
        CommandTooLong = true;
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

static void ReadDirective(int L, DialogRef dialog)
{
    char letter = LicenseBuffer[0];
    if (letter == 'a' || letter == 'v') {
        PostInstallCommand = FirstLineSlice(3, L - 1, L);
        if (letter == 'v')
            UiPostInstallCommand(dialog);
    } else if (letter == 'f') {
        int P = FirstBarPosition(L);
        AffValue = FirstLineSlice(3, P - 1, L);
        PostInstallCommand = FirstLineSlice(P + 1, L - 1, L);
    }
}

void ReadLicenseFile(const Text &path, DialogRef dialog)
{
    FileHandle f = PlatformOpenRead(path.bytes);
    if (f == NoFile)
        return;
    uint32_t got = PlatformRead(f, LicenseBuffer, LicenseReadLimit);
    LicenseBuffer[got] = 0;
    int length = TextLength(LicenseBuffer);
    int L = 0;
    while (L < length && LicenseBuffer[L] != '\n')
        L++;
    const char *shown;
    if (length > 0 && IsDirectiveLetter(LicenseBuffer[0])) {
        ReadDirective(L, dialog);
        shown = L < length ? LicenseBuffer + L + 1 : LicenseBuffer + length;
    } else {
        /* No directive line: only the first byte is hidden. */
        shown = length > 0 ? LicenseBuffer + 1 : LicenseBuffer;
    }
    UiSetLicenceText(dialog, shown);
    PlatformClose(f);
}

static bool IsProgramName(const Text &name)
{
    return PostInstallCommand.length != 0 && TextEquals(LowerAscii(FileNamePart(name)), LowerAscii(PostInstallCommand));
}

void NotePostInstallCandidate(const Text &entryName)
{
    if (!ProgramResolved && IsProgramName(SlashesToBackslashes(entryName)))
        ProgramNamed = true;
}

bool ResolvePostInstallCommand(const Text &targetPath)
{
    if (ProgramResolved || !IsProgramName(targetPath))
        return false;
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    Text folder = StripTrailingBackslash(DirectoryPart(targetPath));
    /* Quotes, "/", " /INIT /SELF=", " /AFF=": 21 bytes around the parts. */
    if (folder.length + PostInstallCommand.length + TextLength(ownPath) + AffValue.length + 21 > TextCapacity) {
        CommandTooLong = true;
        return false;
    }
    /* The program's path is quoted: the proposed destination lies under
     * "C:\Program Files", and an unquoted path with a space would start
     * C:\Program.exe where one exists.  The arguments stay as programs
     * started this way expect them. */
    Text command = TextFrom("\"");
    TextAppend(command, folder);
    TextAppendString(command, "/");
    TextAppend(command, PostInstallCommand);
    TextAppendString(command, "\" /INIT /SELF=");
    TextAppendString(command, ownPath);
    TextAppendString(command, " /AFF=");
    TextAppend(command, AffValue);
    PostInstallCommand = command;
    ProgramResolved = true;
    ProgramVerified = false;
    return true;
}

void PostInstallProgramWritten(bool verified)
{
    ProgramVerified = verified;
}

/* A program that is none of the archive's files: only a bare, valid file
 * name, found in the system folder, started by its full quoted path. */
static bool CommandFromSystemFolder(Text &command)
{
    if (!TextEquals(FileNamePart(PostInstallCommand), PostInstallCommand) || !IsSafeEntryName(PostInstallCommand))
        return false;
    char folder[PlatformPathSize];
    PlatformSystemFolder(folder, sizeof folder);
    if (folder[0] == 0)
        return false;
    Text path = StripTrailingBackslash(TextFrom(folder));
    TextAppendString(path, "\\");
    TextAppend(path, PostInstallCommand);
    Text probe = path;
    if (!PathExists(probe.bytes))
        return false;
    command = TextFrom("\"");
    TextAppend(command, path);
    TextAppendString(command, "\"");
    return true;
}

void RunPostInstallCommand(const char *folder, InstallOutcome outcome)
{
    if (outcome == InstallFailed)
        return;
    if (CommandTooLong) {
        UiMessageBox(CommandTooLongMessage, "Erreur");
        return;
    }
    if (PostInstallCommand.length == 0)
        return;
    Text command;
    if (ProgramResolved) {
        if (!ProgramVerified)
            return;
        command = PostInstallCommand;
    } else if (ProgramNamed || outcome != InstallComplete || !CommandFromSystemFolder(command)) {
        return;
    }
    PlatformSetCurrentFolder(folder);
    PlatformStartProgram(command.bytes);
}

void ResetPostInstallState()
{
    PostInstallCommand = EmptyText();
    AffValue = EmptyText();
    ProgramNamed = ProgramResolved = ProgramVerified = CommandTooLong = false;
}
