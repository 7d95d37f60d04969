/* A run keeps what its own lookups found (folders above the entries, a
 * folder's names), so a change made under it by another process must be
 * seen at the next call exactly as without anything kept: a folder
 * replaced by a link out of the drive, removed, or joined by a name in
 * the case asked, and a file made beside the entries. */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../stub/platform/posix/PosixHost.h"

namespace {

namespace fs = std::filesystem;

struct Change {
    const char *what;
    std::function<void(const fs::path &drive, const fs::path &outside)> make;
    const char *create; /* a new file asked after the change */
    const char *lands;  /* where it lands below the drive, or null: refused */
    bool folderFound;   /* whether C:\a\b\ is found after the change */
};

TEST(HostChanges, AChangeUnderARunIsSeenAtTheNextCall)
{
    const Change changes[] = {
        {"a replaced by a link out",
         [](const fs::path &d, const fs::path &o) {
             fs::rename(d / "a", d / "old");
             fs::create_directory_symlink(o, d / "a");
         },
         "C:\\a\\b\\two.txt", nullptr, false},
        {"b replaced by a link out",
         [](const fs::path &d, const fs::path &o) {
             fs::rename(d / "a" / "b", d / "old");
             fs::create_directory_symlink(o / "b", d / "a" / "b");
         },
         "C:\\a\\b\\two.txt", nullptr, false},
        {"a removed and made again",
         [](const fs::path &d, const fs::path &) {
             fs::remove_all(d / "a");
             fs::create_directory(d / "a");
         },
         "C:\\a\\b\\two.txt", nullptr, false},
        {"A made beside a, asked as A",
         [](const fs::path &d, const fs::path &) { fs::create_directories(d / "A" / "b"); }, "C:\\A\\b\\two.txt",
         "A/b/two.txt", true},
        {"Two.TXT made beside one.txt",
         [](const fs::path &d, const fs::path &) { std::ofstream(d / "a" / "b" / "Two.TXT") << "theirs"; },
         "C:\\a\\b\\two.txt", nullptr, true},
    };
    /* Both ways the host makes files: named, as Windows does, and without
     * a name until the rename links it (where the file system can). */
    for (bool named : {true, false}) {
        for (const Change &c : changes) {
            char pattern[] = "/tmp/sfx-changes-XXXXXX";
            fs::path root = mkdtemp(pattern), drive = root / "C", outside = root / "outside";
            fs::create_directories(drive / "a" / "b");
            fs::create_directories(outside / "b");
            HostResetFiles();
            HostMapDrive('C', drive.string());
            HostRunOwnsDrives();
            if (named)
                HostNameCreatedFiles();
            /* What an installation asks first: the folders, by both cases, and
         * one file made and put in place. */
            ASSERT_TRUE(PlatformFindFirst("C:\\a\\b\\")) << c.what;
            ASSERT_TRUE(PlatformFindFirst("C:\\A\\B\\")) << c.what;
            FileHandle one = PlatformCreateNew("C:\\a\\b\\0000one.txt");
            ASSERT_NE(one, NoFile) << c.what;
            PlatformClose(one);
            ASSERT_TRUE(PlatformReplaceFile("C:\\a\\b\\0000one.txt", "C:\\a\\b\\one.txt")) << c.what;
            ASSERT_FALSE(PlatformFindFirst("C:\\a\\b\\two.txt")) << c.what;

            c.make(drive, outside);

            EXPECT_EQ(PlatformFindFirst("C:\\a\\b\\"), c.folderFound) << c.what;
            FileHandle two = PlatformCreateNew(c.create);
            EXPECT_EQ(two != NoFile, c.lands != nullptr) << c.what;
            if (two != NoFile)
                PlatformClose(two);
            if (two != NoFile && !named) { /* linked at its own name */
                EXPECT_TRUE(PlatformReplaceFile(c.create, c.create)) << c.what;
            }
            if (c.lands != nullptr) {
                EXPECT_TRUE(fs::is_regular_file(drive / c.lands)) << c.what;
            }
            EXPECT_TRUE(fs::is_empty(outside / "b")) << c.what;
            HostResetFiles();
            fs::remove_all(root);
        }
    }
}

/* The run knows the files its exclusive creates made, so that it need not
 * ask what the temporary file is before renaming it into place: whatever
 * another process puts at that name meanwhile must be seen, and a folder
 * or a link never moved in as the entry. */
TEST(HostChanges, AMadeFileReplacedBeforeItsRenameIsNotMoved)
{
    struct Swap {
        const char *what;
        std::function<void(const fs::path &made, const fs::path &outside)> make;
    };
    const Swap swaps[] = {
        {"removed", [](const fs::path &m, const fs::path &) { fs::remove(m); }},
        {"replaced by a folder",
         [](const fs::path &m, const fs::path &) {
             fs::remove(m);
             fs::create_directory(m);
         }},
        {"replaced by a link out",
         [](const fs::path &m, const fs::path &o) {
             fs::remove(m);
             fs::create_symlink(o / "theirs.txt", m);
         }},
        {"moved away, a folder moved in",
         [](const fs::path &m, const fs::path &o) {
             fs::rename(m, o / "moved.txt");
             fs::create_directory(o / "folder");
             fs::rename(o / "folder", m);
         }},
    };
    for (const Swap &c : swaps) {
        char pattern[] = "/tmp/sfx-changes-XXXXXX";
        fs::path root = mkdtemp(pattern), drive = root / "C", outside = root / "outside";
        fs::create_directories(drive / "a");
        fs::create_directories(outside);
        std::ofstream(outside / "theirs.txt") << "theirs";
        HostResetFiles();
        HostMapDrive('C', drive.string());
        HostRunOwnsDrives();
        HostNameCreatedFiles(); /* another process can only reach a named one */
        /* As an installation goes: the folder asked, a file made, put in
         * place, and the next one made. */
        ASSERT_TRUE(PlatformFindFirst("C:\\a\\")) << c.what;
        FileHandle one = PlatformCreateNew("C:\\a\\0000one.txt");
        ASSERT_NE(one, NoFile) << c.what;
        PlatformClose(one);
        ASSERT_TRUE(PlatformReplaceFile("C:\\a\\0000one.txt", "C:\\a\\one.txt")) << c.what;
        FileHandle two = PlatformCreateNew("C:\\a\\0000two.txt");
        ASSERT_NE(two, NoFile) << c.what;
        PlatformClose(two);

        c.make(drive / "a" / "0000two.txt", outside);

        EXPECT_FALSE(PlatformReplaceFile("C:\\a\\0000two.txt", "C:\\a\\two.txt")) << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(drive / "a" / "two.txt"))) << c.what;
        EXPECT_TRUE(fs::is_regular_file(drive / "a" / "one.txt")) << c.what;
        HostResetFiles();
        fs::remove_all(root);
    }
}

/* The first file a run makes is linked at once, to see that links work;
 * the later ones are those made without a name. */
void MakeTheRunsFirstFile()
{
    FileHandle first = PlatformCreateNew("C:\\0000first.txt");
    ASSERT_NE(first, NoFile);
    PlatformClose(first);
    ASSERT_TRUE(PlatformDeleteFile("C:\\0000first.txt"));
}

/* Where the file system makes files without a name, the temporary file
 * has none until the rename links it at the target: what another process
 * does at the temporary name is its own affair, a file deleted or never
 * put in place leaves nothing, and a target that exists is replaced as
 * any rename replaces it.  The same steps hold for named files, where the
 * file system cannot (the on-disk checks then say nothing of the name). */
TEST(HostChanges, ATemporaryFileWithoutANameIsInstalledOrLeavesNothing)
{
    struct Step {
        const char *what;
        const char *before; /* the target's bytes before, or null: missing */
        bool theirs;        /* another process puts a file at the temporary name */
        bool replaced;      /* the file is put in place, else deleted */
        const char *after;  /* the target's bytes after, or null: missing */
    };
    const Step steps[] = {
        {"a new target", nullptr, false, true, "ours"},
        {"over an existing target", "old", false, true, "ours"},
        {"deleted", nullptr, false, false, nullptr},
        {"deleted, the target kept", "old", false, false, "old"},
        {"their file at the temporary name", nullptr, true, true, "ours"},
        {"their file at the temporary name, deleted", nullptr, true, false, nullptr},
    };
    for (const Step &c : steps) {
        char pattern[] = "/tmp/sfx-changes-XXXXXX";
        fs::path root = mkdtemp(pattern), folder = root / "C" / "a";
        fs::create_directories(folder);
        if (c.before != nullptr)
            std::ofstream(folder / "one.txt") << c.before;
        HostResetFiles();
        HostMapDrive('C', (root / "C").string());
        HostRunOwnsDrives();
        MakeTheRunsFirstFile();
        FileHandle made = PlatformCreateNew("C:\\a\\0000one.txt");
        ASSERT_NE(made, NoFile) << c.what;
        bool unnamed = !fs::exists(folder / "0000one.txt");
        EXPECT_EQ(PlatformWrite(made, "ours", 4), 4u) << c.what;
        EXPECT_TRUE(PlatformClose(made)) << c.what;
        if (unnamed) {
            EXPECT_EQ(PlatformCreateNew("C:\\a\\0000one.txt"), NoFile) << c.what << ": the name is taken";
            if (c.theirs)
                std::ofstream(folder / "0000one.txt") << "theirs";
        }
        if (c.replaced) {
            EXPECT_TRUE(PlatformReplaceFile("C:\\a\\0000one.txt", "C:\\a\\one.txt")) << c.what;
        } else {
            EXPECT_TRUE(PlatformDeleteFile("C:\\a\\0000one.txt")) << c.what;
        }
        HostResetFiles();
        auto bytes = [](const fs::path &p) {
            std::ifstream in(p);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        EXPECT_EQ(fs::exists(folder / "one.txt"), c.after != nullptr) << c.what;
        if (c.after != nullptr) {
            EXPECT_EQ(bytes(folder / "one.txt"), c.after) << c.what;
        }
        if (unnamed && c.theirs) {
            EXPECT_EQ(bytes(folder / "0000one.txt"), "theirs") << c.what;
        } else {
            EXPECT_FALSE(fs::exists(folder / "0000one.txt")) << c.what;
        }
        fs::remove_all(root);
    }
}

/* A run that ends before the rename (HostResetFiles stands for its end)
 * leaves no temporary file behind where the file system makes them
 * without a name. */
TEST(HostChanges, ATemporaryFileWithoutANameIsGoneWithTheRun)
{
    char pattern[] = "/tmp/sfx-changes-XXXXXX";
    fs::path root = mkdtemp(pattern), folder = root / "C";
    fs::create_directories(folder);
    HostResetFiles();
    HostMapDrive('C', folder.string());
    HostRunOwnsDrives();
    MakeTheRunsFirstFile();
    FileHandle made = PlatformCreateNew("C:\\0000one.txt");
    ASSERT_NE(made, NoFile);
    PlatformWrite(made, "ours", 4);
    PlatformClose(made);
    bool unnamed = !fs::exists(folder / "0000one.txt");
    HostResetFiles();
    if (unnamed) {
        EXPECT_TRUE(fs::is_empty(folder));
    }
    fs::remove_all(root);
}

/* A watched folder moved away still has changes made in it: they must not
 * be taken for changes of the new folder made at its old place. */
TEST(HostChanges, AFolderMovedAwayIsNotTakenForTheNewOneInItsPlace)
{
    char pattern[] = "/tmp/sfx-changes-XXXXXX";
    fs::path root = mkdtemp(pattern), drive = root / "C";
    fs::create_directories(drive / "a" / "b");
    HostResetFiles();
    HostMapDrive('C', drive.string());
    HostRunOwnsDrives();
    ASSERT_FALSE(PlatformFindFirst("C:\\a\\b\\Two.txt")); /* the listing of b is read and kept */
    fs::rename(drive / "a" / "b", drive / "moved");
    fs::create_directory(drive / "a" / "b");
    std::ofstream(drive / "a" / "b" / "Two.txt") << "new";
    ASSERT_TRUE(PlatformFindFirst("C:\\a\\b\\TWO.TXT")) << "the new b's names";
    std::ofstream(drive / "moved" / "Two.txt") << "old";
    fs::remove(drive / "moved" / "Two.txt");
    EXPECT_EQ(PlatformCreateNew("C:\\a\\b\\two.txt"), NoFile) << "Two.txt is there";
    EXPECT_FALSE(fs::exists(drive / "a" / "b" / "two.txt"));
    HostResetFiles();
    fs::remove_all(root);
}

} // namespace
