/* SFXlic: licence file, directive line and post-install command.
 *
 * The first byte of the licence file may be a directive letter: a (a program
 * to start after the installation), v (the same, and the installation starts
 * by itself), d (hide the first line) or f (a value for /AFF= and a program).
 * The byte before the first LF is taken to be the line's CR and never belongs
 * to a value.  Positions below count from 1, as in the file format. */
#include "SFXlic.h"

#include "../support/SFXpath.h"

static char LicenseBuffer[LicenseReadLimit + 1];

static bool IsDirectiveLetter(char c)
{
    return c == 'a' || c == 'v' || c == 'd' || c == 'f';
}

/* Bytes from..to of the first line (L bytes), clamped to it.  Positions are
 * taken on the buffer, not on a Text, so that a first line longer than a
 * Text still finds its '|' and its end where they are; only the value kept
 * is cut to a Text's capacity. */
static Text FirstLineSlice(int from, int to, int L)
{
    if (from < 1)
        from = 1;
    if (to > L)
        to = L;
    if (to < from)
        return EmptyText();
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

void ReadLicenseFile(const Text &path, DialogRef dialog, Text &command, Text &aff)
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
        ReadDirective(L, dialog, command, aff);
        shown = L < length ? LicenseBuffer + L + 1 : LicenseBuffer + length;
    } else {
        /* No directive line: only the first byte is hidden. */
        shown = length > 0 ? LicenseBuffer + 1 : LicenseBuffer;
    }
    UiSetLicenceText(dialog, shown);
    PlatformClose(f);
}

void ResolvePostInstallCommand(Text &command, const Text &aff, const Text &targetPath)
{
    if (command.length == 0)
        return;
    if (!TextEquals(LowerAscii(FileNamePart(targetPath)), LowerAscii(command)))
        return;
    char ownPath[PlatformPathSize];
    PlatformOwnPath(ownPath, sizeof ownPath);
    /* The program's path is quoted: the proposed destination lies under
     * "C:\Program Files", and an unquoted path with a space would start
     * C:\Program.exe where one exists.  The arguments stay as programs
     * started this way expect them.  A quoted command holds '/', which no
     * file name does, so it is resolved at most once. */
    Text line = TextFrom("\"");
    TextAppend(line, StripTrailingBackslash(DirectoryPart(targetPath)));
    TextAppendString(line, "/");
    TextAppend(line, command);
    TextAppendString(line, "\" /INIT /SELF=");
    TextAppendString(line, ownPath);
    TextAppendString(line, " /AFF=");
    TextAppend(line, aff);
    command = line;
}

void RunPostInstallCommand(const Text &command, const char *folder)
{
    if (command.length == 0)
        return;
    PlatformSetCurrentFolder(folder);
    PlatformStartProgram(command.bytes);
}
