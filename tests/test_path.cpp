/* Path helpers: the splitting rules as tables, the traversal check, and the
 * two file-system steps against a scratch drive. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "../stub/platform/NameCase.h"
#include "../stub/platform/TextCodes.h"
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
    /* The limit counts UTF-16 units and never cuts a character: 254
     * letters then an emoji (two units) keep 254 letters; 120 Japanese
     * characters (360 bytes) stay whole. */
    std::string emoji = std::string(254, 'n') + "\xF0\x9F\x99\x82";
    EXPECT_EQ(S(FileNamePart(TextFrom(emoji.c_str()))), std::string(254, 'n'));
    std::string japanese;
    for (int i = 0; i < 120; i++)
        japanese += "\xE6\x97\xA5";
    EXPECT_EQ(S(FileNamePart(TextFrom(("C:\\D\\" + japanese).c_str()))), japanese);
}

/* The one case rule of names: what NTFS takes for one name, in every
 * script of the BMP, and what it keeps apart. */
TEST(PathHelpers, NamesMatchAsTheFileSystemMatchesThem)
{
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"readme.TXT", "README.txt", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true}, /* été ÉTÉ */
        {"\xC3\xBF", "\xC5\xB8", true},                   /* ÿ Ÿ */
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x81\xC3\x93"
         "D\xC5\xB9",
         true},                                                                         /* łódź ŁÓDŹ */
        {"\xC5\x9B\xC5\xBC\xC4\x85", "\xC5\x9A\xC5\xBB\xC4\x84", true},                 /* śżą ŚŻĄ */
        {"\xCE\xB1\xCF\x82\xCE\xAC\xCF\x8E", "\xCE\x91\xCE\xA3\xCE\x86\xCE\x8F", true}, /* αςάώ ΑΣΆΏ */
        {"\xD1\x8F\xD1\x91", "\xD0\xAF\xD0\x81", true},                                 /* яё ЯЁ */
        {"\xC3\x9F", "SS", false},                                                      /* ß has no capital */
        {"\xC4\xB1", "I", false},                                                       /* dotless i stays */
        {"\xC4\xB8", "\xC4\xB7", false},                                                /* ĸ is no ķ */
        {"a", "ab", false},
        {"\xE6\x97\xA5", "\xE6\x97\xA6", false},
        {"\xC0\xAF", "/", false}, /* an overlong form is not the character */
        {"\xD2\x91\xD2\x93\xD2\x9B\xD2\xA3\xD2\xAF\xD2\xB1\xD2\xBB\xD3\x99\xD3\xA9\xD2\x97",
         "\xD2\x90\xD2\x92\xD2\x9A\xD2\xA2\xD2\xAE\xD2\xB0\xD2\xBA\xD3\x98\xD3\xA8\xD2\x96",
         true}, /* ґғқңүұһәөҗ ҐҒҚҢҮҰҺӘӨҖ: Cyrillic beyond а-я: Ukrainian, Kazakh, Tatar... */
        {"\xE2\xB2\x81", "\xE2\xB2\x80", true}, /* ⲁ Ⲁ: Coptic */
        {"\xEF\xBD\x81", "\xEF\xBC\xA1", true}, /* ａ Ａ: fullwidth */
        {"\xE1\xBA\xA1", "\xE1\xBA\xA0", true}, /* ạ Ạ: Latin Extended Additional */
        {"\xD5\xA1", "\xD4\xB1", true},         /* ա Ա: Armenian */
        {"\xC7\x86", "\xC7\x84", true},         /* ǆ Ǆ: Latin Extended-B */
        {"\xE2\xB4\x80", "\xE1\x82\xA0", true}, /* ⴀ Ⴀ: Georgian */
        {"\xE2\xB0\xB0", "\xE2\xB0\x80", true}, /* ⰰ Ⰰ: Glagolitic */
        {"\xEA\xAD\xB0", "\xE1\x8E\xA0", true}, /* ꭰ Ꭰ: Cherokee */
        {"\xC7\x85", "\xC7\x84", false},        /* ǅ Ǆ: a title case has its own slot */
        {"\xC2\xB5", "\xCE\x9C", false},        /* µ Μ: the micro sign is no mu */
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80",
         false}, /* 𐐨 𐐀: Deseret, beyond the BMP, where NTFS's table ends */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SameFileName(TextFrom(c.a), TextFrom(c.b)), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameFileName(TextFrom(c.b), TextFrom(c.a)), c.same) << c.b << " / " << c.a;
        /* The hosts' keys for a name (the headless host's files, the
         * packer's duplicates) say the same. */
        std::string keyA = c.a, keyB = c.b;
        UpperNameUtf8(keyA.data(), (int)keyA.size());
        UpperNameUtf8(keyB.data(), (int)keyB.size());
        EXPECT_EQ(keyA == keyB, c.same) << c.a << " / " << c.b;
    }
}

/* The keys are folded in place, which holds only while no capital takes
 * more or fewer UTF-8 bytes than its letter. */
TEST(PathHelpers, CapitalsTakeAsManyBytesAsTheirLetters)
{
    for (uint32_t c = 0; c < 0x110000; c++) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        char letter[4], capital[4];
        ASSERT_EQ(EncodeUtf8(UpperNameCodePoint(c), capital), EncodeUtf8(c, letter)) << std::hex << c;
    }
}

/* A capital is its own capital: a run of the table whose delta led to a
 * letter instead would fold two names into one that no file system does,
 * or fold one name two ways. */
TEST(PathHelpers, CapitalsAreTheirOwnCapitals)
{
    for (uint32_t c = 0; c < 0x10000; c++) {
        uint32_t capital = UpperNameCodePoint(c);
        ASSERT_EQ(UpperNameCodePoint(capital), capital) << std::hex << c;
    }
}

/* The strict reader every UTF-8 name goes through: well-formed sequences
 * only, so that no second spelling of '/', '.' or '\\' slips past the path
 * rules, and the count of UTF-16 units the path limits are in. */
TEST(PathHelpers, Utf8NamesAreReadStrictly)
{
    struct {
        const char *bytes;
        bool name;
        int units;
    } cases[] = {
        {"abc", true, 3},
        {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x99\x82", true, 4}, /* é, 日, an emoji of two units */
        {"\xF4\x8F\xBF\xBF", true, 2},                     /* U+10FFFF, the last */
        {"\xC0\xAF", false, 1},                            /* '/' overlong in two bytes */
        {"\xE0\x80\xAE", false, 1},                        /* '.' overlong in three */
        {"\xF0\x80\x80\xAF", false, 2},                    /* '/' overlong in four */
        {"\xED\xA0\x80", false, 1},                        /* a surrogate */
        {"\xF4\x90\x80\x80", false, 2},                    /* beyond U+10FFFF */
        {"\xF5\x80\x80\x80", false, 2},
        {"\x80", false, 0},      /* a continuation alone */
        {"a\xE6\x97", false, 2}, /* cut by the end */
        {"\xE6"
         "a\xA5",
         false, 2},
    };
    for (const auto &c : cases) {
        int n = (int)strlen(c.bytes);
        EXPECT_EQ(IsNameUtf8(c.bytes, n), c.name) << c.bytes;
        EXPECT_EQ(Utf16Length(c.bytes, n), c.units) << c.bytes;
    }
    EXPECT_FALSE(IsNameUtf8("a\0b", 3)); /* a NUL inside */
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
    const char *devices[] = {"CON",    "nul",    "aux.txt",     "a\\Com1",         "lpt9.log",
                             "PRN .x", "con\\x", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "conout$"};
    const char *trailing[] = {"a.\\b", "a \\b", "x.", "x ", "dir.\\"};
    const char *safe[] = {"x",    "a\\b",    "..b\\c", "a..b\\c", ".\\x",  "a\\.\\b",   "",       "dir\\",
                          "x..y", "console", "com10",  "lpt",     "nul_x", "auxiliary", "com10x", "com\xC2\xB4"};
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
