/* The unattended command line's edges: which lines run silent, how a
 * password file's first line is read (the one reading the installer and
 * the packer share), and a log that must neither damage a file it does not
 * own nor end mid-character or unnoticed.  The end-to-end cases
 * (tests/e2e/cases/unattended.json) run the same behaviours through the
 * headless tool and the real image under Wine; these are the edges a
 * table shows best. */
#include <gtest/gtest.h>

#include <string.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HostileInstallers.h"
#include "../stub/Dialog/SFXcmd.h"
#include "../stub/archive/SFXpass.h"
#include "../stub/platform/TextCodes.h"
#include "../stub/support/SFXtext.h"
#include "../stub/support/SFXtexts.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, AWordThatBeginsWithSilenceKeepsEveryWindowAway)
{
    const struct {
        const char *line;
        bool silent;
        bool fault;
    } cases[] = {
        {"\"S:\\setup.exe\" /D=C:\\Dest /S", true, true}, /* read into /D= */
        {"setup /S/KEEP", true, true},
        {"setup \"/S\"", true, true},
        {"setup /LOG=\"C:\\a b.log /S", true, false}, /* the quote left open: the open fails later */
        {"setup /S=", true, true},
        {"setup /s /keep", true, false},
        {"setup /SUPPRESSMSGBOXES", true, false},
        {"setup /VERYSILENT /NORESTART /DIR=\"C:\\Mes Apps\"", true, false},
        {"setup /D=C:\\Dest /VERYSILENT", true, true},
        {"setup /S /VERYSILENT", true, true}, /* the same switch twice */
        {"setup /D=C:\\Dossier/Sous", false, false},
        {"setup /KEEP /X", false, true},
        {"setup", false, false},
    };
    for (const auto &c : cases) {
        CommandSwitches s = {};
        ParseCommandLine(&s, c.line);
        EXPECT_EQ(SwitchGiven(&s, SwitchSilent), c.silent) << c.line;
        EXPECT_EQ(LineFaulty(&s), c.fault) << c.line;
    }
}

TEST(CommandLine, InnoSetupsDestinationIsAWordOursTakesTheRestOfTheLine)
{
    CommandSwitches inno = {};
    ParseCommandLine(&inno, "setup /DIR=\"C:\\Mes Apps\" /VERYSILENT");
    EXPECT_FALSE(LineFaulty(&inno));
    EXPECT_STREQ(inno.values[SwitchDestination], "C:\\Mes Apps");
    CommandSwitches ours = {};
    ParseCommandLine(&ours, "setup /S /D=C:\\Mes Apps");
    EXPECT_FALSE(LineFaulty(&ours));
    EXPECT_STREQ(ours.values[SwitchDestination], "C:\\Mes Apps");
}

/* The list /? shows is a text of each language (its words are
 * translated); every switch it names must be one the parser takes, with
 * a value exactly where the list shows one. */
TEST(CommandLine, TheListOfSwitchesNamesSwitchesTheParserTakes)
{
    std::string list = TextSwitchList;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        std::string word = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        size_t equals = word.find('=');
        std::string line = "setup " + (equals == std::string::npos ? word : word.substr(0, equals + 1) + "C:\\x");
        CommandSwitches s = {};
        ParseCommandLine(&s, line.c_str());
        EXPECT_FALSE(LineFaulty(&s)) << word;
        EXPECT_NE(s.given, 0) << word;
    }
}

TEST(PasswordFile, TheFirstLineAsThePromptWouldDeliverIt)
{
    const std::string longest(79, 'a');
    std::string accents;
    for (int i = 0; i < 79; i++)
        accents += "\xC3\xA9";
    const struct {
        std::string bytes;
        PasswordFileVerdict verdict;
        std::string password; /* Windows-1252 */
    } cases[] = {
        {"sesame\r\nsecond line", PasswordFileGood, "sesame"},
        {"sesame\rsecond line", PasswordFileGood, "sesame"},
        {"sesame\n", PasswordFileGood, "sesame"},
        {"sesame", PasswordFileGood, "sesame"},
        {"\xEF\xBB\xBFsesame\r\n", PasswordFileGood, "sesame"},
        {"s\xC3\xA9same\r\n", PasswordFileGood, "s\xE9same"},   /* UTF-8, as Notepad saves it */
        {"s\xE9same\r\n", PasswordFileGood, "s\xE9same"},       /* already the code page's */
        {"\xC3\xA9\xE9\r\n", PasswordFileGood, "\xC3\xA9\xE9"}, /* UTF-8 only at first: all taken as it is */
        {"\xE2\x82\xAC uro", PasswordFileGood, "\x80 uro"},     /* beyond Latin-1, still in the code page */
        {longest + "\r\n", PasswordFileGood, longest},
        {accents, PasswordFileGood, std::string(79, '\xE9')},
        {longest + "a", PasswordFileTooLong, ""},
        {std::string(PasswordFileReadSize, 'a'), PasswordFileTooLong, ""},
        {"", PasswordFileEmpty, ""},
        {"\r\nsesame", PasswordFileEmpty, ""},
        {"\xEF\xBB\xBF", PasswordFileEmpty, ""},
        {std::string("\xFF\xFEs\0e\0s\0\r\0\n\0", 12), PasswordFileUtf16, ""}, /* PowerShell's Out-File */
        {std::string("\xFE\xFF\0s\0e\0s", 8), PasswordFileUtf16, ""},
        {"sesame\xC5\x82", PasswordFileNotInCodePage, ""},
    };
    for (const auto &c : cases) {
        std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
        bytes.push_back('#'); /* the room for a NUL after them */
        char password[PasswordBufferSize] = {};
        int length = -1;
        PasswordFileVerdict verdict = PasswordFromFileBytes(bytes.data(), (int)c.bytes.size(), password, &length);
        EXPECT_EQ(verdict, c.verdict) << c.bytes;
        if (verdict == PasswordFileGood) {
            EXPECT_EQ(std::string(password, (size_t)length), c.password) << c.bytes;
        }
    }
}

TEST(Texts, ACutTextEndsAtACharactersEnd)
{
    for (const char *character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
        for (int short_by = 0; short_by < 4; short_by++) {
            Text t = TextFrom(std::string((size_t)(TextCapacity - short_by), 'a').c_str());
            for (int i = 0; i < 3; i++)
                TextAppendString(t, character);
            EXPECT_TRUE(IsNameUtf8(t.bytes, t.length)) << character << " " << short_by;
            EXPECT_LE(TextCapacity - t.length, 3) << character << " " << short_by;
        }
}

std::vector<ArchiveEntry> SmallEntries()
{
    std::vector<ArchiveEntry> entries(2);
    entries[0].name = "a.txt";
    entries[1].name = "b.txt";
    return entries;
}

std::vector<std::string> LogLines(const std::string &log)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(log.substr(at, end - at));
    if (at < log.size())
        lines.push_back(log.substr(at) + "<cut>");
    return lines;
}

/* Empty entries need no write of their own: only the log meets the full
 * disk, and the run, which installed everything, must still say it. */
TEST(Log, OneCutByAFullDiskStopsThereAndTheExitCodeSaysSo)
{
    BuiltInstaller built = BuildInstaller(SmallEntries());
    HeadlessOptions o;
    o.commandLine = "\"S:\\setup.exe\" /S /LOG=C:\\install.log /D=C:\\D";
    MemoryRun whole = RunInMemory(built.bytes, o);
    EXPECT_EQ(whole.exitCode, ExitSuccess);
    std::vector<std::string> lines = LogLines(whole.files["C:\\install.log"]);
    ASSERT_EQ(lines.size(), 5u) << whole.files["C:\\install.log"];
    EXPECT_EQ(lines.back(), std::string(ShownText(InstallerUi(), SayLogExitCode).bytes) + "0");
    for (int64_t limit : {(int64_t)lines[0].size() + 2 + 5, (int64_t)whole.files["C:\\install.log"].size() - 1}) {
        o.writeLimit = limit;
        MemoryRun cut = RunInMemory(built.bytes, o);
        EXPECT_EQ(cut.exitCode, ExitLogCut) << limit;
        EXPECT_EQ(cut.files["C:\\install.log"], whole.files["C:\\install.log"].substr(0, (size_t)limit)) << limit;
        EXPECT_EQ(FilesUnder(cut, "C:\\D").size(), 2u) << limit;
    }
}

/* A switch longer than a text holds is cut in the log's line, at a
 * character's end, and the line still ends. */
TEST(Log, ALineCutShortEndsAtACharactersEnd)
{
    BuiltInstaller built = BuildInstaller(SmallEntries());
    for (const char *character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
        for (int lead = 0; lead < 4; lead++) {
            HeadlessOptions o;
            o.commandLine = "\"S:\\setup.exe\" /S /LOG=C:\\install.log /X" + std::string((size_t)lead, 'x');
            for (int i = 0; i < TextCapacity / 2; i++)
                o.commandLine += character;
            MemoryRun run = RunInMemory(built.bytes, o);
            EXPECT_EQ(run.exitCode, ExitCommandLine);
            const std::string &log = run.files["C:\\install.log"];
            EXPECT_TRUE(IsNameUtf8(log.data(), (int)log.size())) << character << " " << lead;
            std::vector<std::string> lines = LogLines(log);
            ASSERT_EQ(lines.size(), 2u) << log;
            EXPECT_EQ(lines[1], std::string(ShownText(InstallerUi(), SayLogExitCode).bytes) + "2");
        }
}

/* The installer reached through a drive that may be written: Windows
 * keeps the running image from being opened for writing, and so must the
 * headless host, or the log would append to it. */
TEST(Log, NeverAppendsToTheRunningInstaller)
{
    BuiltInstaller built = BuildInstaller(SmallEntries());
    std::string pattern = (fs::temp_directory_path() / "sfx-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    fs::path drive = fs::path(pattern) / "C";
    fs::create_directories(drive);
    std::string installer(built.bytes.begin(), built.bytes.end());
    std::ofstream(drive / "setup.exe", std::ios::binary) << installer;
    HeadlessOptions o;
    o.drive = drive.string();
    o.installer = (drive / "setup.exe").string();
    o.commandLine = "\"S:\\setup.exe\" /S /LOG=C:\\setup.exe /D=C:\\D";
    EXPECT_EQ(RunHeadless(o), ExitCommandLine);
    std::ifstream in(drive / "setup.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), installer);
    EXPECT_FALSE(fs::exists(drive / "D"));
    fs::remove_all(pattern);
}

} // namespace
