/* SFXpath: splitting paths into folder and file name, trimming and converting
 * separators, comparing names, and the two file-system steps the passes
 * need: "does this exist" and "make this folder and its parents".
 *
 * A separator, for DirectoryPart and FileNamePart, is any of '/', ':' and
 * '\', so a drive prefix splits like a folder. */
#include "SFXpath.h"

#include "../platform/Platform.h"
#include "../platform/TextCodes.h"

static bool IsSeparator(char c)
{
    return c == '/' || c == ':' || c == '\\';
}

/* Length of the path up to and including its last separator (0 if none). */
static int LastSeparatorEnd(const Text &path)
{
    int n = path.length;
    while (n > 0 && !IsSeparator(path.bytes[n - 1]))
        n--;
    return n;
}

Text LowerAscii(const Text &t)
{
    Text r = t;
    for (int i = 0; i < r.length; i++)
        if (r.bytes[i] >= 'A' && r.bytes[i] <= 'Z')
            r.bytes[i] = (char)(r.bytes[i] + 0x20);
    return r;
}

bool SameFileName(const Text &a, const Text &b)
{
    return PlatformSameFileName(a.bytes, a.length, b.bytes, b.length);
}

int BytesWithinUnits(const char *p, int n, int units)
{
    int kept = 0;
    for (int i = 0; i < n;) {
        int next = i + 1;
        while (next < n && ((unsigned char)p[next] & 0xC0) == 0x80)
            next++; /* to the next character's first byte */
        units -= Utf16Length(p + i, next - i);
        if (units < 0)
            break;
        kept = i = next;
    }
    return kept;
}

Text DirectoryPart(const Text &path)
{
    if (path.length == 3 && TextFind(path, ":") != 0)
        return path; /* a drive root such as C:\ is returned whole */
    int n = LastSeparatorEnd(path);
    if (n == 0)
        return EmptyText();
    char c = path.bytes[n - 1];
    if (c == '\\' || c == '/') {
        bool driveRoot = n == 3 && path.bytes[1] == ':';
        if (!driveRoot)
            n--;
    }
    return TextFromBytes(path.bytes, n);
}

Text FileNamePart(const Text &path)
{
    int n = LastSeparatorEnd(path);
    return TextFromBytes(path.bytes + n, BytesWithinUnits(path.bytes + n, path.length - n, LongestFileName));
}

Text StripTrailingBackslash(const Text &t)
{
    Text r = t;
    if (r.length > 0 && r.bytes[r.length - 1] == '\\') {
        r.length--;
        r.bytes[r.length] = 0;
    }
    return r;
}

Text SlashesToBackslashes(const Text &t)
{
    Text r = t;
    for (int i = 0; i < r.length; i++)
        if (r.bytes[i] == '/')
            r.bytes[i] = '\\';
    return r;
}

static char *SlashesToBackslashesInPlace(char *p)
{
    for (char *q = p; *q != 0; q++)
        if (*q == '/')
            *q = '\\';
    return p;
}

bool PathExists(const char *p)
{
    int n = TextLength(p);
    if (n == 0)
        return false;
    if (p[n - 1] == '\\') {
        /* A folder with its final '\': search its listing, which holds at
         * least ".".  A path too long for the pattern buffer is reported
         * missing rather than searched with a cut pattern. */
        if (n + 1 >= FolderPatternSize)
            return false;
        char pattern[FolderPatternSize];
        for (int i = 0; i < n; i++)
            pattern[i] = p[i];
        pattern[n] = '*';
        pattern[n + 1] = 0;
        return PlatformFindFirst(SlashesToBackslashesInPlace(pattern));
    }
    Text converted = SlashesToBackslashes(TextFrom(p));
    return PlatformFindFirst(converted.bytes);
}

void CreatePathDirectories(const Text &path)
{
    if (path.length == 0)
        return;
    Text folder = SlashesToBackslashes(StripTrailingBackslash(path));
    /* Up to the deepest folder that is there: every parent is a strictly
     * shorter beginning of the folder, so this ends at the drive root or at
     * a path of fewer than 3 bytes.  A loop, not a call for each level: a
     * path of a hundred folders would otherwise nest a hundred frames. */
    int missingFrom = folder.length + 1;
    for (Text probe = folder; probe.length >= 3 && !PathExists(probe.bytes);) {
        missingFrom = probe.length;
        Text parent = StripTrailingBackslash(DirectoryPart(probe));
        if (parent.length >= probe.length)
            break;
        probe = parent;
    }
    /* Then down, parents first: each beginning of the folder that ends
     * before a '\', from the first one missing, then the folder.  A
     * failure anywhere leaves the deeper folders missing, and the caller's
     * PathExists says so. */
    for (int end = missingFrom; end <= folder.length; end++) {
        if (end < folder.length && folder.bytes[end] != '\\')
            continue;
        char kept = folder.bytes[end];
        folder.bytes[end] = 0;
        PlatformCreateFolder(folder.bytes);
        folder.bytes[end] = kept;
    }
}

/* Windows drops a component's trailing dots and spaces when it opens a
 * path, so ".." followed by any of them still climbs a level, and "a." is
 * written as "a": such a component is refused rather than let the file land
 * under another name than the one shown. "." alone is the folder itself. */
static bool HasTrailingDotOrSpace(const char *p, int n)
{
    if (n == 1 && p[0] == '.')
        return false;
    return n > 0 && (p[n - 1] == '.' || p[n - 1] == ' ');
}

static bool EqualsIgnoringAsciiCase(const char *p, int n, const char *upper)
{
    int i = 0;
    for (; i < n && upper[i] != 0; i++) {
        char c = p[i];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 0x20);
        if (c != upper[i])
            return false;
    }
    return i == n && upper[i] == 0;
}

/* Windows opens the devices CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (also
 * with the superscript digits 1, 2, 3: U+00B9, U+00B2, U+00B3, two bytes
 * of UTF-8 each) whatever extension follows, and CONIN$ and CONOUT$:
 * writing "nul.txt" writes nothing, and "com1" writes to a port. */
static bool IsReservedDeviceName(const char *p, int n)
{
    int base = 0;
    while (base < n && p[base] != '.')
        base++;
    while (base > 0 && p[base - 1] == ' ')
        base--;
    /* One block of NUL-ended names, as the switch names are kept: no
     * pointer to relocate for each. */
    static const char devices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
    for (const char *d = devices; *d != 0; d += TextLength(d) + 1)
        if (EqualsIgnoringAsciiCase(p, base, d))
            return true;
    if ((base == 4 || base == 5) && (EqualsIgnoringAsciiCase(p, 3, "COM") || EqualsIgnoringAsciiCase(p, 3, "LPT"))) {
        unsigned char digit = (unsigned char)p[base - 1];
        if (base == 4)
            return digit >= '0' && digit <= '9';
        return (unsigned char)p[3] == 0xC2 && (digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
    }
    return false;
}

/* ".." and what Windows reads as ".." once trailing dots and spaces go. */
static bool ClimbsUp(const char *p, int n)
{
    if (n < 2 || p[0] != '.' || p[1] != '.')
        return false;
    for (int i = 2; i < n; i++)
        if (p[i] != '.' && p[i] != ' ')
            return false;
    return true;
}

/* The characters no Windows file name may hold.  '?' and '*' would also
 * make the existence test (a directory search) match other files, and
 * scan the whole folder for each such name. */
static bool IsForbiddenNameByte(char c)
{
    unsigned char u = (unsigned char)c;
    return u < 0x20 || c == '?' || c == '*' || c == '<' || c == '>' || c == '"' || c == '|';
}

EntryNameVerdict JudgeEntryName(const Text &name)
{
    /* An empty name (a folder entry cut down by the remap rules) is the
     * folder itself. */
    if (name.length > 0 && (name.bytes[0] == '\\' || name.bytes[0] == '/'))
        return NameOutsideFolder;
    EntryNameVerdict verdict = NameSafe;
    int start = 0;
    for (int i = 0; i <= name.length; i++) {
        char c = i < name.length ? name.bytes[i] : '\\';
        if (c == ':')
            return NameOutsideFolder;
        if (IsForbiddenNameByte(c))
            verdict = NameInvalid;
        if (c == '\\' || c == '/') {
            const char *component = name.bytes + start;
            int n = i - start;
            if (ClimbsUp(component, n))
                return NameOutsideFolder;
            if (HasTrailingDotOrSpace(component, n) || IsReservedDeviceName(component, n))
                verdict = NameInvalid;
            start = i + 1;
        }
    }
    return verdict;
}

bool IsSafeEntryName(const Text &name)
{
    return JudgeEntryName(name) == NameSafe;
}
