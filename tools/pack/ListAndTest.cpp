/* ListAndTest: listing and testing over the installer walk.
 *
 * The test writes nothing: each entry is decoded into a sink that only
 * counts, and judged by the CRC comparison the installer makes.  It also
 * compares the central directory with the local headers, which the
 * installer never reads but every ZIP tool does. */
#include "ListAndTest.h"

#include <stdio.h>
#include <string.h>

#include "../../stub/archive/SFXarch.h"
#include "../../stub/archive/SFXcrc.h"
#include "../../stub/archive/SFXcrypt.h"
#include "../../stub/archive/SFXextr.h"
#include "../../stub/platform/posix/PosixHost.h"
#include "../../stub/support/SFXpath.h"
#include "Cp1252.h"
#include "InstallerWalk.h"
#include "MappedFile.h"
#include "Report.h"

namespace {

const uint32_t CentralSignature = 0x02014B50;
const uint32_t EndSignature = 0x06054B50;

std::string Shown(const WalkedEntry &e)
{
    return Cp1252ToUtf8(e.entryName);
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
    std::string label = IsFolderName(e.entryName) ? "folder"
                        : e.header.method == 0    ? "stored"
                        : e.header.method == 8    ? "deflated"
                                                  : "method " + std::to_string(e.header.method);
    return IsEncrypted(e) ? label + "*" : label;
}

void PrintProblems(const InstallerWalk &walk)
{
    for (const std::string &p : walk.problems)
        fprintf(stderr, "sfx-pack: %s\n", p.c_str());
}

/* Decodes the current entry, whose data starts at the archive position,
 * with the installer's extractor routines; true when the CRC-32 matches. */
bool DecodesToItsCrc()
{
    FileHandle sink = HostCreateMemorySink(nullptr);
    bool verified = WriteEntryData(sink);
    PlatformClose(sink);
    return verified;
}

/* Reads the encryption header and tries the password on it, as the
 * installer's password step does; leaves the keys ready for the data. */
bool PasswordOpens(const WalkedEntry &e, const std::string &password)
{
    uint8_t block[24] = {0};
    ReadArchive(block, 12);
    memcpy(block + 12, block, 12);
    Text text = TextFromBytes(password.data(), (int)password.size());
    return CheckEncryptionHeader(block, e.header.flags, e.header.crc32, e.header.modTime, text);
}

/* The installer's rule: the file name part, lowered, begins "!!licen". */
bool IsLicenceName(const std::string &name)
{
    size_t separator = name.find_last_of("/\\:");
    std::string file = separator == std::string::npos ? name : name.substr(separator + 1);
    for (char &c : file)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 0x20);
    return file.compare(0, 7, "!!licen") == 0;
}

/* Why the installer would not install this entry as packed; empty if it would. */
std::string EntryFailure(const WalkedEntry &e, bool hasPassword, const std::string &password, bool firstLicence)
{
    if (e.entryName.size() != e.rawName.size())
        return "its name holds a NUL byte; the installer would write it as " + Quoted(Shown(e));
    Text name = SlashesToBackslashes(TextFromBytes(e.entryName.data(), (int)e.entryName.size()));
    if (!IsSafeEntryName(name))
        return "the installer refuses its name (it would leave the installation folder)";
    if (firstLicence && IsEncrypted(e))
        return "it is the licence and it is encrypted; the installer would not show it";
    if (e.header.method != 0 && e.header.method != 8)
        return "it uses compression method " + std::to_string(e.header.method) +
               "; the installer stops there (\"Format de compression non support\xC3\xA9\")";
    /* The extractor works on the current header, as in the installer. */
    SeekArchive(e.headerStart);
    ReadLocalHeader();
    SeekEntryData();
    if (IsEncrypted(e)) {
        if (e.header.compressedSize < 12)
            return "it is encrypted but shorter than its encryption header";
        if (!hasPassword)
            return "it is encrypted; give --password to check it";
        if (!PasswordOpens(e, password))
            return "the password does not open it";
    }
    if (IsFolderName(e.entryName))
        return "";
    if (!DecodesToItsCrc())
        return "its data does not decode to its CRC-32";
    return "";
}

size_t FindEndRecord(const MappedFile &f)
{
    if (f.size < 22)
        return SIZE_MAX;
    size_t lowest = f.size - 22 > 0xFFFF ? f.size - 22 - 0xFFFF : 0;
    for (size_t pos = f.size - 22 + 1; pos-- > lowest;)
        if (Little32(f.data + pos) == EndSignature && pos + 22 + Little16(f.data + pos + 20) == f.size)
            return pos;
    return SIZE_MAX;
}

/* Compares the central directory with the walked local headers; the
 * differences ZIP tools would trip over. */
std::vector<std::string> CentralDirectoryProblems(const InstallerWalk &walk)
{
    std::vector<std::string> problems;
    const MappedFile &f = walk.file;
    size_t end = FindEndRecord(f);
    if (end == SIZE_MAX) {
        problems.push_back("no end-of-central-directory record at the end of the file; ZIP tools cannot open it");
        return problems;
    }
    uint16_t count = Little16(f.data + end + 10);
    uint32_t centralSize = Little32(f.data + end + 12);
    if (count != walk.entries.size())
        problems.push_back("the central directory lists " + std::to_string(count) + " entries, the archive holds " +
                           std::to_string(walk.entries.size()));
    if (centralSize > end)
        return problems;
    size_t pos = end - centralSize;
    for (size_t i = 0; i < walk.entries.size() && i < count; i++) {
        const WalkedEntry &e = walk.entries[i];
        const uint8_t *r = f.data + pos;
        if (pos + 46 > end || Little32(r) != CentralSignature) {
            problems.push_back("the central directory is cut short");
            break;
        }
        uint16_t nameLength = Little16(r + 28);
        uint32_t offset = Little32(r + 42);
        bool same = (Little16(r + 8) & 1) == (e.header.flags & 1) && Little16(r + 10) == e.header.method &&
                    Little32(r + 16) == e.header.crc32 && Little32(r + 20) == e.header.compressedSize &&
                    Little32(r + 24) == e.header.uncompressedSize && pos + 46 + nameLength <= end &&
                    std::string((const char *)r + 46, nameLength) == e.rawName &&
                    (offset == (uint32_t)e.headerStart || offset == (uint32_t)(e.headerStart - ArchiveStartOffset));
        if (!same)
            problems.push_back("the central directory disagrees with the local header of " + Quoted(Shown(e)) +
                               "; ZIP tools would see another entry than the installer");
        pos += 46 + nameLength + Little16(r + 30) + Little16(r + 32);
    }
    return problems;
}

} // namespace

int ListInstaller(const std::string &path)
{
    InstallerWalk walk = WalkInstaller(path);
    uint64_t total = 0;
    if (!walk.entries.empty())
        printf("%10s %10s  %-9s %-8s  %s\n", "Size", "Packed", "Method", "CRC-32", "Name");
    for (const WalkedEntry &e : walk.entries) {
        printf("%10u %10u  %-9s %08x  %s\n", (unsigned)e.header.uncompressedSize, (unsigned)e.header.compressedSize,
               MethodLabel(e).c_str(), (unsigned)e.header.crc32, Shown(e).c_str());
        total += e.header.uncompressedSize;
    }
    bool anyEncrypted = false;
    for (const WalkedEntry &e : walk.entries)
        anyEncrypted = anyEncrypted || IsEncrypted(e);
    printf("%zu entries, %llu bytes%s\n", walk.entries.size(), (unsigned long long)total,
           anyEncrypted ? " (* encrypted)" : "");
    PrintProblems(walk);
    return walk.problems.empty() ? 0 : 1;
}

int TestInstaller(const std::string &path, bool hasPassword, const std::string &password)
{
    InstallerWalk walk = WalkInstaller(path);
    BuildCrcTable();
    size_t failed = 0;
    bool licenceSeen = false;
    for (const WalkedEntry &e : walk.entries) {
        bool firstLicence = !licenceSeen && IsLicenceName(e.entryName);
        licenceSeen = licenceSeen || firstLicence;
        std::string failure = EntryFailure(e, hasPassword, password, firstLicence);
        if (failure.empty()) {
            printf("ok      %s\n", Shown(e).c_str());
        } else {
            printf("FAILED  %s: %s\n", Shown(e).c_str(), failure.c_str());
            failed++;
        }
    }
    std::vector<std::string> problems = walk.problems;
    if (walk.readable) {
        std::vector<std::string> central = CentralDirectoryProblems(walk);
        problems.insert(problems.end(), central.begin(), central.end());
    }
    for (const std::string &p : problems)
        printf("FAILED  %s\n", p.c_str());
    if (failed == 0 && problems.empty()) {
        printf("%s: %zu entries verified\n", path.c_str(), walk.entries.size());
        return 0;
    }
    if (failed == 0)
        printf("%s: failed: the installer has the problems above\n", path.c_str());
    else
        printf("%s: %zu of %zu entries failed%s\n", path.c_str(), failed, walk.entries.size(),
               problems.empty() ? "" : ", and the installer has the problems above");
    return 1;
}
