/* Path helpers: the splitting rules as tables, the traversal check, and the
 * two file-system steps against a scratch drive. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "../stub/platform/posix/PosixHost.h"
#include "../stub/support/SFXpath.h"

static std::string S(const Text &t)
{
    return std::string(t.bytes, t.length);
}

struct SplitCase {
    const char *path, *directory, *fileName;
};

TEST(PathHelpers, DirectoryAndFileNameParts)
{
    const SplitCase cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
        {"C:\\file.txt", "C:\\", "file.txt"},
        {"C:file.txt", "C:", "file.txt"},
        {"dir/sub/file", "dir/sub", "file"},
        {"C:\\dir\\", "C:\\dir", ""},
        {"ab\\file", "ab", "file"},
        {"\\file", "", "file"},
        {"file", "", "file"},
        {"C:\\", "C:\\", ""},
        {"a:b", "a:b", "b"},
        {"X:\\readme", "X:\\", "readme"},
        {"\\\\server\\share\\f", "\\\\server\\share", "f"},
        {"docs/sub\\name.txt", "docs/sub", "name.txt"},
        {"", "", ""},
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(S(DirectoryPart(TextFrom(c.path))), c.directory) << c.path;
        EXPECT_EQ(S(FileNamePart(TextFrom(c.path))), c.fileName) << c.path;
    }
    std::string longName(300, 'n');
    EXPECT_EQ(S(FileNamePart(TextFrom(longName.c_str()))), std::string(255, 'n'));
}

TEST(PathHelpers, TrimSlashAndCase)
{
    EXPECT_EQ(S(StripTrailingBackslash(TextFrom("a\\\\"))), "a\\");
    EXPECT_EQ(S(StripTrailingBackslash(TextFrom("a/"))), "a/");
    EXPECT_EQ(S(StripTrailingBackslash(TextFrom(""))), "");
    EXPECT_EQ(S(SlashesToBackslashes(TextFrom("a/b\\c/"))), "a\\b\\c\\");
    EXPECT_EQ(S(LowerAscii(TextFrom("\xC9T!!LICEN"))), "\xC9t!!licen");
}

TEST(PathHelpers, EntryNamesThatLeaveTheFolderAreUnsafe)
{
    const char *unsafe[] = {"..", "..\\x", "a\\..\\..\\x", ".. \\x", "...\\x",   "\\x",
                            "/x", "C:x",   "x:stream",     "a\\..",  "..  .\\x", "\\\\srv\\s"};
    const char *devices[] = {"CON", "nul", "aux.txt", "a\\Com1", "lpt9.log", "PRN .x", "con\\x", "COM\xB9", "conout$"};
    const char *trailing[] = {"a.\\b", "a \\b", "x.", "x ", "dir.\\"};
    const char *safe[] = {"x",    "a\\b",    "..b\\c", "a..b\\c", ".\\x",  "a\\.\\b",   "",      "dir\\",
                          "x..y", "console", "com10",  "lpt",     "nul_x", "auxiliary", "com10x"};
    for (const char *n : devices)
        EXPECT_FALSE(IsSafeEntryName(TextFrom(n))) << n;
    for (const char *n : trailing)
        EXPECT_FALSE(IsSafeEntryName(TextFrom(n))) << n;
    for (const char *n : unsafe)
        EXPECT_FALSE(IsSafeEntryName(TextFrom(n))) << n;
    for (const char *n : safe)
        EXPECT_TRUE(IsSafeEntryName(TextFrom(n))) << n;
}

class PathFileSystem : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override
    {
        char pattern[] = "/tmp/sfx-path-XXXXXX";
        root = mkdtemp(pattern);
        HostResetFiles();
        HostMapDrive('C', root);
        HostSetCurrentFolder("C:\\");
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    bool IsFolder(const std::string &rel)
    {
        struct stat st;
        return stat((root + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(PathFileSystem, ExistenceTestInBothForms)
{
    mkdir((root + "/existing").c_str(), 0755);
    FILE *f = fopen((root + "/existing/file.txt").c_str(), "w");
    fclose(f);
    char folder[] = "C:\\existing\\";
    char missing[] = "C:\\missing\\";
    char file[] = "C:/existing/file.txt";
    EXPECT_TRUE(PathExists(folder));
    EXPECT_FALSE(PathExists(missing));
    EXPECT_TRUE(PathExists(file));
    EXPECT_STREQ(file, "C:/existing/file.txt"); /* the caller's text stays as it was */
    char empty[] = "";
    EXPECT_FALSE(PathExists(empty));
    /* Too long for the folder pattern: reported missing, nothing overrun. */
    std::string longFolder = "C:\\" + std::string(249, 'x') + "\\";
    EXPECT_FALSE(PathExists(&longFolder[0]));
    /* The longest folder that can hold a file (257 bytes: its '\' and a
     * one-letter name reach 259) is found; one byte more is too long. */
    std::string longest(254, 'f');
    ASSERT_EQ(mkdir((root + "/" + longest).c_str(), 0755), 0);
    std::string longestFolder = "C:\\" + longest + "\\";
    EXPECT_TRUE(PathExists(longestFolder.c_str()));
    std::string pastLongest = "C:\\" + longest + "\\" + std::string(1, 'g') + "\\";
    EXPECT_FALSE(PathExists(pastLongest.c_str()));
    /* A long path with a '/' is looked up, nothing overrun, and left alone. */
    std::string longPath = std::string(300, 'a') + "/b";
    EXPECT_FALSE(PathExists(longPath.c_str()));
    EXPECT_EQ(longPath, std::string(300, 'a') + "/b");
}

TEST_F(PathFileSystem, CreatesMissingParentsFirst)
{
    mkdir((root + "/a").c_str(), 0755);
    CreatePathDirectories(TextFrom("C:\\a\\b\\c"));
    EXPECT_TRUE(IsFolder("a/b/c"));
    CreatePathDirectories(TextFrom("C:\\x\\y\\"));
    EXPECT_TRUE(IsFolder("x/y"));
    CreatePathDirectories(TextFrom("\\ab"));
    EXPECT_TRUE(IsFolder("ab"));
    CreatePathDirectories(TextFrom(""));
    /* A file in the way: nothing deeper is made, and nothing is shown. */
    FILE *f = fopen((root + "/blocker").c_str(), "w");
    fclose(f);
    CreatePathDirectories(TextFrom("C:\\blocker\\deeper"));
    EXPECT_FALSE(IsFolder("blocker/deeper"));
}
