/* The headless host must be no more forgiving than Windows, or a test can
 * pass here and the installer fail there: a symbolic link never leads out
 * of a drive's folder, no name can forge a line of the transcript, and an
 * installer that cannot be opened fails the run.  (Names found whatever
 * their case: test_memory_fs.cpp, both file systems; e2e overwrite.json.) */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostileInstallers.h"
#include "../stub/support/SFXtexts.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

/* A drive folder C with links in C/D, and an outside folder beside it
 * that holds a file; the links point out of C in every way a link can. */
class DriveWithLinks : public ::testing::Test {
  protected:
    fs::path root, drive, outside;
    void SetUp() override
    {
        char pattern[] = "/tmp/sfx-links-XXXXXX";
        root = mkdtemp(pattern);
        drive = root / "C";
        outside = root / "outside";
        fs::create_directories(drive / "D" / "real");
        fs::create_directories(outside);
        WriteFile(outside / "secret.txt", "secret");
        WriteFile(drive / "D" / "real" / "kept.txt", "kept");
        fs::create_directory_symlink(outside, drive / "D" / "abs");         /* absolute, out */
        fs::create_directory_symlink("../../outside", drive / "D" / "rel"); /* relative, out */
        fs::create_symlink(outside / "secret.txt", drive / "D" / "file");   /* a file out */
        fs::create_symlink(outside / "none.txt", drive / "D" / "dangling"); /* to nothing, out */
        fs::create_directory_symlink("real", drive / "D" / "inside");       /* stays inside */
        HostResetFiles();
        HostMapDrive('C', drive.string());
        HostSetCurrentFolder("C:\\");
    }
    void TearDown() override { fs::remove_all(root); }
    /* Every file under the outside folder, which no run may change. */
    std::map<std::string, std::string> OutsideFiles()
    {
        std::map<std::string, std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(outside))
            if (e.is_regular_file())
                files[fs::relative(e.path(), outside).string()] = ReadFile(e.path());
        return files;
    }
};

TEST_F(DriveWithLinks, PlatformCallsDoNotFollowALinkOut)
{
    const char *const out[] = {"C:\\D\\abs\\secret.txt", "C:\\D\\rel\\secret.txt", "C:\\D\\file", "C:\\D\\dangling",
                               "C:\\D\\ABS\\x\\..\\secret.txt"};
    for (const char *path : out) {
        std::string host;
        EXPECT_FALSE(HostResolve(path, host)) << path << " -> " << host;
        EXPECT_EQ(PlatformOpenRead(path), NoFile) << path;
        EXPECT_EQ(PlatformCreateWrite(path), NoFile) << path;
        EXPECT_FALSE(PlatformCreateFolder((std::string(path) + "\\sub").c_str())) << path;
        EXPECT_FALSE(PlatformFindFirst(path)) << path;
        EXPECT_FALSE(PlatformSetCurrentFolder(path)) << path;
    }
    EXPECT_FALSE(PlatformFindFirst("C:\\D\\abs\\*.*"));
    EXPECT_FALSE(PlatformFindFirst("C:\\D\\rel\\sec*"));
    /* A link whose real place stays in the drive works as on Windows. */
    FileHandle kept = PlatformOpenRead("C:\\D\\inside\\kept.txt");
    ASSERT_NE(kept, NoFile);
    char bytes[8] = {};
    EXPECT_EQ(PlatformRead(kept, bytes, sizeof bytes), 4u);
    EXPECT_STREQ(bytes, "kept");
    PlatformClose(kept);
    EXPECT_TRUE(PlatformCreateFolder("C:\\D\\inside\\made"));
    EXPECT_TRUE(fs::is_directory(drive / "D" / "real" / "made"));
    EXPECT_EQ(OutsideFiles(), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
    EXPECT_EQ(HostOpenFileCount(), 0);
}

/* The whole installer, one entry at a time: one aimed through a link out
 * is refused with a box (at the folder change or at the open), one
 * through the inner link lands in the real folder, one whose target is
 * itself a link (out, or to nothing) replaces that link with a file, as
 * MoveFileExA does, and nothing outside changes. */
TEST_F(DriveWithLinks, AnInstallationWritesNothingThroughALinkOut)
{
    const struct {
        const char *entry;
        const char *lands; /* below C, or null: refused */
    } cases[] = {{"abs/evil.txt", nullptr},
                 {"ABS/evil.txt", nullptr},
                 {"rel/new/evil.txt", nullptr},
                 {"file", "D/file"},
                 {"dangling", "D/dangling"},
                 {"inside/ok.txt", "D/real/ok.txt"},
                 {"Inside/new/ok.txt", "D/real/new/ok.txt"}};
    for (const auto &c : cases) {
        std::vector<uint8_t> installer = BuildInstaller({{c.entry, "written", 0, ""}}).bytes;
        WriteFile(root / "setup.exe", std::string(installer.begin(), installer.end()));
        HeadlessOptions o = InstallInto("C:\\D");
        o.installer = (root / "setup.exe").string();
        o.drive = drive.string();
        o.temp = (root / "T").string();
        o.cwd = (drive / "D").string();
        fs::create_directories(o.temp);
        o.script.answers = {"yes-all"};
        RunHeadless(o);
        EXPECT_EQ(OutsideFiles(), (std::map<std::string, std::string>{{"secret.txt", "secret"}}))
            << c.entry << "\n"
            << HeadlessTranscript();
        if (c.lands != nullptr) {
            EXPECT_FALSE(fs::is_symlink(drive / c.lands)) << c.entry;
            EXPECT_EQ(ReadFile(drive / c.lands), "written") << c.entry;
            EXPECT_TRUE(HeadlessBoxes().empty()) << HeadlessTranscript();
        } else {
            EXPECT_FALSE(HeadlessBoxes().empty()) << c.entry;
        }
    }
}

/* Names that hold control characters cannot end a transcript line: each
 * run still has one "end", no "run" line, and every line is an event. */
TEST(Transcript, ControlCharactersCannotForgeLines)
{
    struct Case {
        std::string name;
        const char *shown; /* UTF-8, in the transcript */
    } cases[] = {
        {"a\nrun evil.exe | C:\\\nend", "a\xE2\x90\x8Arun evil.exe | C:\\\xE2\x90\x8A"
                                        "end"},
        {"b\r\nbox Erreur | faux", "b\xE2\x90\x8D\xE2\x90\x8A"
                                   "box Erreur | faux"},
        {"c\t.txt", "c\xE2\x90\x89.txt"},
        {"d\x1B[2J.txt", "d\xE2\x90\x9B[2J.txt"},
        {"e\x7F.txt", "e\xE2\x90\xA1.txt"},
    };
    for (const Case &c : cases) {
        MemoryRun run =
            RunInMemory(BuildInstaller({{c.name, "x", 0, ""}, {"ok.txt", "ok", 0, ""}}).bytes, InstallInto("C:\\D"));
        std::istringstream lines(run.transcript);
        int ends = 0;
        for (std::string line; std::getline(lines, line);) {
            std::string event = line.substr(0, line.find(' '));
            EXPECT_TRUE(event == "path" || event == "status" || event == "box" || event == "end") << line;
            ends += line == "end";
        }
        EXPECT_EQ(ends, 1) << run.transcript;
        EXPECT_NE(run.transcript.find(c.shown), std::string::npos) << run.transcript;
        EXPECT_EQ(FilesUnder(run, "C:\\D")["ok.txt"], "ok");
    }
}

/* The program's own file cannot be opened: its box, no dialog, and a
 * failed run (a tool or script sees the failure in the exit status). */
TEST(OwnFile, AnInstallerThatCannotBeOpenedFailsTheRun)
{
    char pattern[] = "/tmp/sfx-own-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "folder.exe");
    const fs::path installers[] = {root / "missing.exe", root / "folder.exe"};
    for (const fs::path &installer : installers) {
        HeadlessOptions o;
        o.installer = installer.string();
        o.drive = root.string();
        EXPECT_EQ(RunHeadless(o), 1) << installer;
        ASSERT_EQ(HeadlessBoxes().size(), 1u) << installer;
        EXPECT_EQ(HeadlessBoxes()[0].caption, TextOpenCaption);
        EXPECT_EQ(HeadlessBoxes()[0].text, "S:\\" + installer.filename().string());
        EXPECT_EQ(HeadlessEndCount(), 0);
    }
    fs::remove_all(root);
}

} // namespace
