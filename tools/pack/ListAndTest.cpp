/* ListAndTest: listing and testing over the installer walk.
 *
 * The test writes nothing: each entry is decoded into a sink that only
 * counts, and judged by the CRC comparison the installer makes.  It also
 * compares the central directory with the local headers, which the
 * installer never reads but every ZIP tool does. */
#include "ListAndTest.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "../../stub/archive/SFXcrc.h"
#include "../../stub/archive/SFXcrypt.h"
#include "../../stub/archive/SFXextr.h"
#include "../../stub/archive/SFXpass.h"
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
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    WriteHostText(stdout, line + "\n");
}

std::string Shown(const WalkedEntry &e)
{
    return Escaped(e.entryName);
}

bool IsEncrypted(const WalkedEntry &e)
{
    return (e.header.flags & 1) != 0;
}

bool IsFolderName(const std::string &name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string MethodLabel(const WalkedEntry &e)
{
    std::string label = IsFolderName(e.entryName)           ? "folder"
                        : e.header.method == MethodStored   ? "stored"
                        : e.header.method == MethodDeflated ? "deflated"
                                                            : "method " + std::to_string(e.header.method);
    return IsEncrypted(e) ? label + "*" : label;
}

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
};

Text TextOf(const std::string &bytes)
{
    return TextFromBytes(bytes.data(), (int)bytes.size());
}

/* Reads the encryption header and tries the password on it with the
 * installer's check; leaves the keys ready for the data. */
bool PasswordOpens(InstallerWalk &walk, const WalkedEntry &e, const std::string &password)
{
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
    FileHandle sink = ToolCountingSink();
    bool matches = WriteEntryData(&walk.reader, &walk.keys, sink);
    PlatformClose(sink);
    return matches ? "" : "its data does not decode to its CRC-32";
}

/* Compares the central directory, found where the installer finds it, with
 * the walked local headers; the differences ZIP tools would trip over. */
std::vector<std::string> CentralDirectoryProblems(InstallerWalk &walk)
{
    std::vector<std::string> problems;
    CentralDirectoryPlace place;
    switch (LocateCentralDirectory(&walk.reader, walk.reader.archiveStart, &place)) {
    case DirectoryFound: break;
    case DirectoryUnusable:
        problems.push_back("the end-of-central-directory record refers to a ZIP64 record that is not there; "
                           "ZIP tools cannot open it");
        return problems;
    case DirectoryNoMemory: problems.push_back("out of memory reading the central directory"); return problems;
    default:
        problems.push_back("no end-of-central-directory record at the end of the file; ZIP tools cannot open it");
        return problems;
    }
    if (place.entries != (walk.entries.size() & place.entriesMask))
        problems.push_back("the central directory lists " + std::to_string(place.entries) +
                           " entries, the archive holds " + std::to_string(walk.entries.size()));
    if (place.start < walk.reader.archiveStart || !SeekArchive(&walk.reader, place.start))
        return problems;
    /* Read record by record, in file order, so that memory does not grow
     * with the count of entries. */
    uint64_t pos = 0;
    std::string name, rest;
    for (size_t i = 0; i < walk.entries.size() && i < place.entries; i++) {
        const WalkedEntry &e = walk.entries[i];
        uint8_t r[CentralRecordSize];
        if (pos + CentralRecordSize > place.size ||
            ReadArchive(&walk.reader, r, CentralRecordSize) != CentralRecordSize ||
            Little32(r) != CentralDirectorySignature) {
            problems.push_back("the central directory is cut short");
            break;
        }
        uint16_t nameLength = Little16(r + 28);
        uint32_t restLength = (uint32_t)Little16(r + 30) + Little16(r + 32);
        name.assign(nameLength, '\0');
        rest.assign(restLength, '\0');
        bool whole = pos + CentralRecordSize + nameLength + restLength <= place.size &&
                     ReadArchive(&walk.reader, &name[0], nameLength) == nameLength &&
                     ReadArchive(&walk.reader, &rest[0], restLength) == restLength;
        if (!whole) {
            problems.push_back("the central directory is cut short");
            break;
        }
        uint32_t offset = Little32(r + 42);
        bool same = (Little16(r + 8) & 1) == (e.header.flags & 1) && Little16(r + 10) == e.header.method &&
                    Little32(r + 16) == e.header.crc32 && Little32(r + 20) == e.header.compressedSize &&
                    Little32(r + 24) == e.header.uncompressedSize && name == e.rawName &&
                    (offset == (uint64_t)e.headerStart || offset == (uint64_t)(e.headerStart - walk.reader.archiveStart));
        if (!same)
            problems.push_back("the central directory disagrees with the local header of " + Quoted(Shown(e)) +
                               "; ZIP tools would see another entry than the installer");
        pos += CentralRecordSize + nameLength + restLength;
    }
    return problems;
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
    BuildCrcTable();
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
    std::vector<std::string> problems = walk.problems;
    if (problems.empty()) {
        std::vector<std::string> central = CentralDirectoryProblems(walk);
        problems.insert(problems.end(), central.begin(), central.end());
    }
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
