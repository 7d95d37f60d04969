/* ListAndTest: listing and testing over the installer walk.
 *
 * The test writes nothing: each entry is decoded into a sink that only
 * counts, and judged by the CRC comparison the installer makes.  The
 * central directory is the walk's business, as it is in the installer. */
#include "ListAndTest.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>

#include "../../stub/archive/SFXcrypt.h"
#include "../../stub/archive/SFXextr.h"
#include "../../stub/archive/SFXpass.h"
#include "../../stub/platform/NameCase.h"
#include "../../stub/support/SFXpath.h"
#include "../../stub/support/SFXtexts.h"
#include "Cp1252.h"
#include "HostFiles.h"
#include "InstallerWalk.h"
#include "Report.h"
#include "ToolPlatform.h"
#include "ZipRecords.h"

namespace {

/* One line on stdout, names and all, as the terminal can show it. */
void PrintLine(const char *format, ...)
{
    // The first vsnprintf only measures the text and uses up its argument list, so the second,
    // which writes it, needs a copy taken beforehand.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(n > 0 ? (size_t)n : 0, '\0');
    // The size passed counts the terminator, which lands on the string's own closing NUL: for
    // "abc", n is 3 and 4 bytes may be written. A formatting error makes n negative and leaves an
    // empty line.
    if (n > 0)
        vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    WriteHostText(stdout, line + "\n");
}

std::string Shown(const WalkedEntry &e)
{
    return Escaped(e.entryName);
}

// Bit 0 of a ZIP header's flags marks traditional encryption; the other bits do not matter here.
bool IsEncrypted(const WalkedEntry &e)
{
    return (e.header.flags & 1) != 0;
}

// Either slash marks a folder. The test for an empty name must come first, since back() on an
// empty string is undefined.
bool IsFolderName(const std::string &name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The name decides before the method, so a stored entry "docs/" is listed as "folder". An
// encrypted entry gets a star, as in "deflated*", which just fills the nine columns of the
// listing; the totals line explains the star.
std::string MethodLabel(const WalkedEntry &e)
{
    std::string label = IsFolderName(e.entryName)           ? "folder"
                        : e.header.method == MethodStored   ? "stored"
                        : e.header.method == MethodDeflated ? "deflated"
                                                            : "method " + std::to_string(e.header.method);
    return IsEncrypted(e) ? label + "*" : label;
}

// These go to stderr, so a listing redirected from stdout holds only the table and its totals.
void PrintProblems(const InstallerWalk &walk)
{
    for (const std::string &p : walk.problems)
        WriteHostText(stderr, "sfx-pack: " + p + "\n");
}

/* The --test settings and what the check has seen, its context. */
struct TestSettings {
    bool hasPassword = false;
    std::string password;
    bool licenceSeen = false;
    /* The files the entries that passed would be, by the file system's
     * rule for names (NameCase.h), and the name of the entry each is. */
    std::map<std::string, std::string> filesPassed;
};

Text TextOf(const std::string &bytes)
{
    return TextFromBytes(bytes.data(), (int)bytes.size());
}

/* The file an entry is, as the file system tells files apart: its path
 * with '\' and every letter in its capital. */
std::string FoldedPath(const WalkedEntry &e)
{
    Text path = SlashesToBackslashes(TextOf(e.entryName));
    std::string key(path.bytes, path.length);
    UpperNameUtf8(&key[0], (int)key.size());
    return key;
}

/* Reads the encryption header and tries the password on it with the
 * installer's check; leaves the keys ready for the data. */
bool PasswordOpens(InstallerWalk &walk, const WalkedEntry &e, const std::string &password)
{
    // The 12 bytes of the encryption header go into the second half of the block, behind 12 zero
    // bytes. Reading them also moves the reader to the entry's data, so this runs once per entry,
    // before WriteEntryData, and only when the packed size is at least 12.
    uint8_t block[24] = {0};
    ReadArchive(&walk.reader, block + 12, 12);
    return CheckEncryptionHeader(&walk.keys, block, e.header.flags, e.header.crc32, e.header.modTime, TextOf(password));
}

/* Why the installer would not install this entry as packed; empty if it
 * would.  Each decision is the installer's routine on the installer's
 * current header, in the order its install pass takes them. */
std::string EntryFailure(InstallerWalk &walk, const WalkedEntry &e, void *context)
{
    TestSettings &test = *(TestSettings *)context;
    bool firstLicence = !test.licenceSeen && IsLicenseName(TextOf(e.entryName));
    test.licenceSeen = test.licenceSeen || firstLicence;
    if (e.rawName.find('\0') != std::string::npos)
        return "its name holds a NUL byte; the installer would write it as " + Quoted(Shown(e));
    if (!IsSafeEntryName(SlashesToBackslashes(TextOf(e.entryName))))
        return "the installer refuses its name (it would leave the installation folder or name a device)";
    if (firstLicence && IsEncrypted(e))
        return "it is the licence and it is encrypted; the installer would not show it";
    if (IsEncrypted(e)) {
        if (e.header.compressedSize < 12)
            return "it is encrypted but shorter than its encryption header";
        if (!test.hasPassword)
            return "it is encrypted; give --password to check it";
        if (!PasswordOpens(walk, e, test.password))
            return "the password does not open it";
    }
    if (IsFolderName(e.entryName))
        return e.header.crc32 == 0 ? ""
                                   : "it is named like a folder but has the CRC-32 of data; the installer "
                                     "would make a folder and report the entry";
    if (!EntryMethodSupported(e.header.method))
        return "it uses compression method " + std::to_string(e.header.method) + "; the installer stops there (\"" +
               Cp1252ToUtf8(TextUnsupportedMethodMessage) + "\")";
    std::string key = FoldedPath(e);
    auto earlier = test.filesPassed.find(key);
    if (earlier != test.filesPassed.end())
        return "Windows takes its name for that of " + Quoted(earlier->second) +
               ", written before it; the installer would not write it over that file";
    FileHandle sink = ToolCountingSink();
    bool matches = WriteEntryData(&walk.reader, &walk.keys, sink);
    PlatformClose(sink);
    if (!matches)
        return "its data does not decode to its CRC-32";
    test.filesPassed[key] = e.entryName;
    return "";
}

} // namespace

int ListInstaller(const std::string &path)
{
    InstallerWalk walk;
    WalkInstaller(walk, path, nullptr, nullptr);
    CloseInstallerWalk(walk);
    uint64_t total = 0;
    if (!walk.entries.empty())
        PrintLine("%10s %10s  %-9s %-8s  %s", "Size", "Packed", "Method", "CRC-32", "Name");
    for (const WalkedEntry &e : walk.entries) {
        PrintLine("%10u %10u  %-9s %08x  %s", (unsigned)e.header.uncompressedSize, (unsigned)e.header.compressedSize,
                  MethodLabel(e).c_str(), (unsigned)e.header.crc32, Shown(e).c_str());
        total += e.header.uncompressedSize;
    }
    bool anyEncrypted = false;
    for (const WalkedEntry &e : walk.entries)
        anyEncrypted = anyEncrypted || IsEncrypted(e);
    PrintLine("%zu %s, %llu bytes%s", walk.entries.size(), walk.entries.size() == 1 ? "entry" : "entries",
              (unsigned long long)total, anyEncrypted ? " (* encrypted)" : "");
    PrintProblems(walk);
    return walk.problems.empty() ? 0 : 1;
}

int TestInstaller(const std::string &path, bool hasPassword, const std::string &password)
{
    TestSettings test;
    test.hasPassword = hasPassword;
    test.password = password;
    InstallerWalk walk;
    WalkInstaller(walk, path, EntryFailure, &test);
    size_t failed = 0;
    for (const WalkedEntry &e : walk.entries) {
        const std::string &failure = e.failure;
        if (failure.empty()) {
            PrintLine("ok      %s", Shown(e).c_str());
        } else {
            PrintLine("FAILED  %s: %s", Shown(e).c_str(), failure.c_str());
            failed++;
        }
    }
    /* The walk is the installer's, central directory and all: what it calls
     * damaged, the installer refuses before writing anything. */
    const std::vector<std::string> &problems = walk.problems;
    CloseInstallerWalk(walk);
    for (const std::string &p : problems)
        PrintLine("FAILED  %s", p.c_str());
    if (failed == 0 && problems.empty()) {
        PrintLine("%s: %zu entries verified", path.c_str(), walk.entries.size());
        return 0;
    }
    if (failed == 0)
        PrintLine("%s: failed: the installer has the problems above", path.c_str());
    else
        PrintLine("%s: %zu of %zu entries failed%s", path.c_str(), failed, walk.entries.size(),
                  problems.empty() ? "" : ", and the installer has the problems above");
    return 1;
}
