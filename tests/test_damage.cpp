/* Damaged downloads: every prefix of a small installer and every one-byte
 * change of its headers, installed in memory.  Whatever the damage, the run
 * must end with the dialog closed, show only the installer's own messages,
 * write nothing outside the destination and the temporary folder, write
 * nothing at all from an archive it calls damaged, and never report success
 * for an installation that lost data. */
#include <gtest/gtest.h>

#include <algorithm>

#include "HostileInstallers.h"
#include "../stub/support/SFXtexts.h"

namespace {

const char Destination[] = "C:\\D";

/* Every kind of entry the installer handles: a licence, stored, deflated,
 * encrypted (stored and deflated), a folder entry. */
std::vector<ArchiveEntry> SampleEntries()
{
    std::vector<ArchiveEntry> entries(6);
    entries[0].name = "!!licence.txt";
    entries[0].data = "d ligne cach\xE9"
                      "e\r\nLicence de test.";
    entries[1].name = "a.txt";
    entries[1].data = "contenu de a";
    entries[2].name = "docs/b.txt";
    for (int i = 0; i < 40; i++)
        entries[2].data += "ligne " + std::to_string(i * i) + " du fichier b\n";
    entries[2].method = 8;
    entries[3].name = "c.txt";
    entries[3].data = "chiffr\xE9";
    entries[3].password = "secret";
    entries[4].name = "empty/";
    entries[5].name = "d.txt";
    entries[5].data = entries[2].data.substr(0, 200);
    entries[5].method = 8;
    entries[5].password = "secret";
    return entries;
}

HeadlessOptions SampleOptions()
{
    HeadlessOptions o = InstallInto(Destination);
    o.script.passwords.push_back("secret");
    return o;
}

bool UnderFolder(const std::string &path, const std::string &folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "\\") == 0;
}

/* Files and folders the run made outside the destination, the folders
 * above it, the temporary folder and what was there before. */
std::string TouchedOutside(const MemoryRun &run)
{
    for (const auto &file : run.files)
        if (!UnderFolder(file.first, "C:\\D") && file.first.compare(0, 3, "T:\\") != 0 && file.first != "S:\\setup.exe")
            return file.first;
    for (const std::string &folder : run.folders)
        if (!UnderFolder(folder, "C:\\D") && folder.compare(0, 3, "T:\\") != 0 && folder != "C:\\Work")
            return folder;
    return "";
}

std::vector<std::string> Lines(const std::string &transcript, const char *prefix)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        std::string line = transcript.substr(start, end - start);
        if (line.compare(0, strlen(prefix), prefix) == 0)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

std::vector<std::string> NonEmptyContents(const std::map<std::string, std::string> &files)
{
    std::vector<std::string> contents;
    for (const auto &file : files)
        if (!file.second.empty())
            contents.push_back(file.second);
    std::sort(contents.begin(), contents.end());
    return contents;
}

/* What every damaged run must satisfy; empty when it does. */
std::string CleanEndProblem(const MemoryRun &run, const MemoryRun &intact)
{
    std::string unknown;
    if (!OnlyOwnMessages(run, unknown))
        return "a message that is not the installer's: " + unknown;
    if (run.transcript.size() < 4 || run.transcript.compare(run.transcript.size() - 4, 4, "end\n") != 0)
        return "the dialog did not end";
    std::string outside = TouchedOutside(run);
    if (!outside.empty())
        return "touched outside the destination: " + outside;
    std::map<std::string, std::string> installed = FilesUnder(run, "C:\\D");
    if (HasBox(run, StampMessage) && !installed.empty())
        return "installed from an archive called damaged: " + installed.begin()->first;
    /* No box and no other prompt than the intact run's: a success, so no
     * data may be missing or changed (names may differ; an empty file
     * carries nothing a CRC could vouch for). */
    if (run.boxes.empty() && Lines(run.transcript, "prompt") == Lines(intact.transcript, "prompt") &&
        NonEmptyContents(installed) != NonEmptyContents(FilesUnder(intact, "C:\\D")))
        return "silent success with data lost or changed";
    return "";
}

class DamageSweep : public ::testing::Test {
  protected:
    BuiltInstaller sample = BuildInstaller(SampleEntries());
    MemoryRun intact = RunInMemory(sample.bytes, SampleOptions());
    size_t failures = 0;

    void Expect(const std::string &problem, const std::string &what, const MemoryRun &run)
    {
        if (problem.empty() || ++failures > 100)
            return;
        ADD_FAILURE() << what << ": " << problem << "\n--- transcript\n" << run.transcript;
    }
};

TEST_F(DamageSweep, TheIntactSampleInstallsSilently)
{
    EXPECT_TRUE(intact.boxes.empty()) << intact.transcript;
    EXPECT_EQ(FilesUnder(intact, "C:\\D").size(), 5u);
    EXPECT_TRUE(intact.folders.count("C:\\D\\empty"));
    EXPECT_EQ(FilesUnder(intact, "C:\\D")["docs\\b.txt"], SampleEntries()[2].data);
    EXPECT_NE(intact.transcript.find("licence Licence de test."), std::string::npos);
}

/* A download cut anywhere, by a tool that made the stamp match what is left:
 * whether cut before the central directory or inside it, the end record
 * that vouches for the walk is gone, so nothing is installed. */
TEST_F(DamageSweep, EveryPrefixWithAMatchingStamp)
{
    for (size_t length = TestArchiveStart; length < sample.bytes.size(); length++) {
        std::vector<uint8_t> cut(sample.bytes.begin(), sample.bytes.begin() + (long)length);
        MatchStamp(cut);
        MemoryRun run = RunInMemory(cut, SampleOptions());
        std::string what = "prefix of " + std::to_string(length) + " bytes";
        Expect(CleanEndProblem(run, intact), what, run);
        if (!FilesUnder(run, "C:\\D").empty() || !(HasBox(run, StampMessage) || HasBox(run, EmptyListMessage)))
            Expect("a cut archive was installed, or not reported", what, run);
        if (length >= sample.headers[0] + 4 && (!HasBox(run, StampMessage) || !run.started.empty()))
            Expect("a cut archive with entries was not called damaged", what, run);
    }
}

/* Too short to hold a stamp, or cut with the stamp of the whole file. */
TEST_F(DamageSweep, PrefixesTheStampRefuses)
{
    const size_t lengths[] = {0, 1, TestImageSize, TestImageSize + 3, TestArchiveStart + 40, sample.bytes.size() - 1};
    for (size_t length : lengths) {
        std::vector<uint8_t> cut(sample.bytes.begin(), sample.bytes.begin() + (long)length);
        MemoryRun run = RunInMemory(cut, SampleOptions());
        ASSERT_EQ(run.boxes.size(), 2u) << length;
        EXPECT_EQ(run.boxes[0].text, StampMessage);
        EXPECT_EQ(run.boxes[1].text, StampMessage);
        EXPECT_TRUE(FilesUnder(run, "C:\\D").empty());
    }
}

/* Every value of every byte of the local headers, their names and the
 * central directory's signature; the stamp cannot see such damage. */
TEST_F(DamageSweep, EveryByteOfTheHeadersTakesEveryValue)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < sample.headers.size(); i++) {
        size_t nameLength = sample.bytes[sample.headers[i] + 26] | (sample.bytes[sample.headers[i] + 27] << 8);
        for (size_t p = sample.headers[i]; p < sample.headers[i] + 30 + nameLength; p++)
            positions.push_back(p);
    }
    for (size_t p = sample.central; p < sample.central + 4; p++)
        positions.push_back(p);
    std::vector<uint8_t> damaged = sample.bytes;
    for (size_t p : positions) {
        uint8_t original = damaged[p];
        for (int value = 0; value < 256; value++) {
            if (value == original)
                continue;
            damaged[p] = (uint8_t)value;
            MemoryRun run = RunInMemory(damaged, SampleOptions());
            Expect(CleanEndProblem(run, intact),
                   "byte " + std::to_string(p - TestArchiveStart) + " of the archive set to " + std::to_string(value),
                   run);
        }
        damaged[p] = original;
    }
}

} // namespace

namespace {

/* The end record, which tells whether the walk jumped over entries, lies
 * behind the central directory and may be followed by a comment.  Without
 * it (a comment too long to search) or with a count it cannot give (the
 * ZIP64 mark with no ZIP64 record), nothing vouches for the walk. */
struct EndRecordCase {
    const char *what;
    size_t commentLength;
    int countDelta;  /* added to the end record's entry count */
    bool zip64Count; /* the count says "see the ZIP64 record" */
    bool damaged;
};

TEST_F(DamageSweep, TheEndRecordIsFoundBehindACommentAndChecked)
{
    const EndRecordCase cases[] = {
        {"no comment", 0, 0, false, false},
        {"a comment", 100, 0, false, false},
        /* ZIP tools take the last signature: the comment's. */
        {"a comment holding an end record's signature", 100, 0, false, true},
        {"a comment of 40,000 bytes", 40000, 0, false, false},
        {"the longest comment", 65535, 0, false, false},
        {"one entry more than walked", 0, 1, false, true},
        {"one entry less behind a comment", 10, -1, false, true},
        {"a ZIP64 count without a ZIP64 record", 0, 0, true, true},
    };
    for (const EndRecordCase &c : cases) {
        std::vector<uint8_t> bytes = sample.bytes;
        size_t end = bytes.size() - 22;
        uint16_t count = (uint16_t)(bytes[end + 10] + c.countDelta);
        if (c.zip64Count)
            count = 0xFFFF;
        bytes[end + 8] = bytes[end + 10] = (uint8_t)count;
        bytes[end + 9] = bytes[end + 11] = (uint8_t)(count >> 8);
        std::string comment(c.commentLength, 'c');
        if (strstr(c.what, "signature") != nullptr)
            comment.replace(10, 4, "PK\x05\x06");
        bytes[end + 20] = (uint8_t)comment.size();
        bytes[end + 21] = (uint8_t)(comment.size() >> 8);
        bytes.insert(bytes.end(), comment.begin(), comment.end());
        MatchStamp(bytes);
        MemoryRun run = RunInMemory(bytes, SampleOptions());
        if (c.damaged) {
            EXPECT_TRUE(HasBox(run, StampMessage)) << c.what;
            EXPECT_TRUE(FilesUnder(run, "C:\\D").empty()) << c.what;
        } else {
            EXPECT_EQ(run.transcript, intact.transcript) << c.what;
            EXPECT_EQ(FilesUnder(run, "C:\\D"), FilesUnder(intact, "C:\\D")) << c.what;
        }
    }
}

/* Each local header is compared with its central record before its entry
 * is handed on: a field changed in one of them is damage, met before any
 * byte is written, with no password prompt for an entry that only seems
 * encrypted.  Fields the installer does not use (the time) may differ. */
struct DisagreementCase {
    const char *what;
    bool inCentral; /* change the central record instead of the local header */
    size_t field;   /* offset in the local header */
    uint8_t mask;   /* xored into the field's first byte */
    bool damaged;
};

TEST_F(DamageSweep, ALocalHeaderMustAgreeWithItsCentralRecord)
{
    const DisagreementCase cases[] = {
        {"a.txt suddenly encrypted", false, 6, 0x01, true},
        {"another flag bit", false, 6, 0x40, true},
        {"the central record says encrypted", true, 6, 0x01, true},
        {"method", false, FieldMethod, 0x08, true},
        {"CRC-32", false, FieldCrc, 0x10, true},
        {"CRC-32 in the central record", true, FieldCrc, 0x10, true},
        {"compressed size, central", true, FieldCompressedSize, 0x01, true},
        {"uncompressed size", false, FieldUncompressedSize, 0x04, true},
        {"a letter of the name", false, 30, 0x20, true},
        {"a letter of the central name", true, 30, 0x20, true},
        {"the modification time", false, 10, 0x01, false},
    };
    /* The local header and the central record of a.txt, the second entry. */
    const size_t local = sample.headers[1];
    const size_t licenceNameLength = SampleEntries()[0].name.size();
    const size_t central = sample.central + 46 + licenceNameLength;
    for (const DisagreementCase &c : cases) {
        std::vector<uint8_t> bytes = sample.bytes;
        /* The central record holds the local fields 2 bytes further on, and
         * its name at 46 instead of 30. */
        size_t at = c.inCentral ? central + (c.field == 30 ? 46 : c.field + 2) : local + c.field;
        bytes[at] ^= c.mask;
        MemoryRun run = RunInMemory(bytes, SampleOptions());
        if (c.damaged) {
            ASSERT_FALSE(run.boxes.empty()) << c.what;
            EXPECT_EQ(run.boxes[0].text, StampMessage) << c.what << "\n" << run.transcript;
            EXPECT_TRUE(FilesUnder(run, "C:\\D").empty()) << c.what;
            EXPECT_TRUE(Lines(run.transcript, "prompt").empty()) << c.what << "\n" << run.transcript;
        } else {
            EXPECT_EQ(run.transcript, intact.transcript) << c.what;
        }
    }
}

} // namespace

namespace {

/* When the licence's folder cannot be made in the temporary folder (here:
 * its path would be too long there, not under the destination), the
 * listing stops there and never sees damage further on; the install pass
 * then meets it after writing the entries before it, and must not end as
 * a success. */
TEST(DamageAfterAStoppedListing, IsReportedByTheInstallPass)
{
    std::vector<ArchiveEntry> entries(4);
    entries[0].name = std::string(60, 'L') + "/!!licence.txt";
    entries[0].data = "d\r\nlicence";
    entries[1].name = "a.txt";
    entries[1].data = "a";
    entries[2].name = "b.txt";
    entries[2].data = "b";
    entries[3].name = "c.txt";
    entries[3].data = "c";
    BuiltInstaller built = BuildInstaller(entries);
    built.bytes[built.headers[2]] ^= 0x01; /* b.txt's signature */
    HeadlessOptions o = InstallInto("C:\\D");
    o.temp = "T:\\" + std::string(200, 't') + "\\";
    MemoryRun run = RunInMemory(built.bytes, o);
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes[0].caption, TextFolderCaption);
    EXPECT_EQ(run.boxes.back().text, StampMessage) << run.transcript;
}

} // namespace

namespace {

/* A signed installer: the image's certificate table follows the archive,
 * whose end is then the stamp, not the file's end.  The end record is
 * looked for there and still tells a walk that jumped over an entry. */
std::vector<uint8_t> Signed(std::vector<uint8_t> bytes)
{
    const uint32_t pe = 0x80, optional = pe + 24, directories = optional + 96, security = directories + 8 * 4;
    PutLittle32(bytes, 0x3C, pe);
    PutLittle32(bytes, pe, 0x00004550); /* "PE" 0 0 */
    PutLittle16(bytes, optional, 0x10B);
    PutLittle32(bytes, directories - 4, 16);
    uint32_t start = ((uint32_t)bytes.size() + 7) & ~7u;
    bytes.resize(start, 0);
    const uint32_t certificateSize = 1200;
    PutLittle32(bytes, security, start);
    PutLittle32(bytes, security + 4, certificateSize);
    bytes.insert(bytes.end(), certificateSize, 0x30);
    return bytes;
}

TEST_F(DamageSweep, ASignedInstallersEndRecordLiesBeforeItsSignature)
{
    std::vector<uint8_t> sound = sample.bytes;
    sound.resize(sound.size() + 3, 0); /* a stamp off the 8-byte grid: the table is aligned */
    sound[sound.size() - 5] = 3;       /* the end record's comment: the 3 bytes */
    MatchStamp(sound);
    MemoryRun run = RunInMemory(Signed(sound), SampleOptions());
    EXPECT_EQ(run.transcript, intact.transcript);
    EXPECT_EQ(FilesUnder(run, "C:\\D"), FilesUnder(intact, "C:\\D"));

    std::vector<uint8_t> jumped = sample.bytes;
    size_t end = jumped.size() - 22;
    jumped[end + 10]++; /* one entry more than the walk finds */
    run = RunInMemory(Signed(jumped), SampleOptions());
    EXPECT_TRUE(HasBox(run, StampMessage)) << run.transcript;
    EXPECT_TRUE(FilesUnder(run, "C:\\D").empty());
}

} // namespace
