/* Failure paths over files the user already has.  Every write, create,
 * temporary file, rename, close and allocation of an installation over existing files
 * fails in turn, and every byte of a small installer's headers is damaged
 * in turn; whatever happens, an existing file holds either what it held or
 * its entry's exact data, no temporary or damaged file is left behind, the
 * post-install program is started only when its entry verified, and the
 * run ends with the installer's own messages. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "HostileInstallers.h"
#include "../stub/support/SFXtexts.h"

namespace {

const char Destination[] = "C:\\D";
const std::string Program = "tool.exe";

std::vector<ArchiveEntry> EntriesOverExistingFiles()
{
    std::vector<ArchiveEntry> entries(5);
    entries[0].name = "!!licence.txt";
    entries[0].data = "a=" + Program + "\r\nLicence.";
    entries[1].name = "a.txt";
    entries[1].data = "new a";
    entries[2].name = "docs/b.txt";
    for (int i = 0; i < 3000; i++)
        entries[2].data += "ligne " + std::to_string(i * 7) + "\n"; /* more than one output window */
    entries[2].method = 8;
    entries[3].name = "c.txt";
    entries[3].data = "new c, chiffr\xE9";
    entries[3].password = "secret";
    entries[4].name = Program;
    entries[4].data = "MZ new program";
    return entries;
}

HeadlessOptions OverExistingFiles()
{
    HeadlessOptions o = InstallInto(Destination);
    o.script.answers.push_back("yes-all");
    o.script.passwords.push_back("secret");
    o.before = {{"C:\\D\\a.txt", "old a"},
                {"C:\\D\\docs\\b.txt", "old b"},
                {"C:\\D\\c.txt", "old c"},
                {"C:\\D\\" + Program, "MZ old program"}};
    return o;
}

/* The installer's temporary files take their target's name with its first
 * characters (up to four) turned into digits; no entry name here, damaged
 * in one byte or not, starts so. */
bool LooksTemporary(const std::string &path)
{
    std::string leaf = path.substr(path.find_last_of('\\') + 1);
    size_t digits = 0;
    while (digits < leaf.size() && digits < 4 && leaf[digits] >= '0' && leaf[digits] <= '9')
        digits++;
    return !leaf.empty() && digits == std::min<size_t>(leaf.size(), 4);
}

bool Started(const MemoryRun &run)
{
    return !run.started.empty();
}

bool IsSomeEntrysData(const std::string &bytes, const std::vector<ArchiveEntry> &entries)
{
    for (const ArchiveEntry &e : entries)
        if (bytes == e.data)
            return true;
    return false;
}

/* Empty when the run kept every promise over the files of before.  A name
 * is covered by no check (a damaged name byte writes an entry's verified
 * data under another name, even over another existing file the user agreed
 * to replace), so with damaged headers a file may hold any entry's data;
 * with sound headers (sameNames) only its own. */
std::string Broken(const MemoryRun &run, const std::vector<ArchiveEntry> &entries, const HeadlessOptions &o,
                   bool sameNames)
{
    std::string unknown;
    if (!OnlyOwnMessages(run, unknown))
        return "a message that is not the installer's: " + unknown;
    if (run.transcript.find("\nend\n") == std::string::npos)
        return "the dialog did not end";
    for (const auto &file : run.files)
        if (LooksTemporary(file.first))
            return "a temporary file was left: " + file.first;
    std::map<std::string, std::string> want;
    for (const ArchiveEntry &e : entries) {
        std::string path = std::string(Destination) + "\\" + e.name;
        for (char &c : path)
            if (c == '/')
                c = '\\';
        want[path] = e.data;
    }
    auto rightData = [&](const std::string &path, const std::string &bytes) {
        return sameNames ? want.count(path) != 0 && bytes == want[path] : IsSomeEntrysData(bytes, entries);
    };
    bool allNew = true;
    for (const auto &old : o.before) {
        auto found = run.files.find(old.first);
        if (found == run.files.end())
            return "an existing file was lost: " + old.first;
        if (found->second != old.second && !rightData(old.first, found->second))
            return "an existing file was damaged: " + old.first;
        allNew &= found->second == want[old.first];
    }
    for (const auto &file : FilesUnder(run, Destination)) {
        std::string path = std::string(Destination) + "\\" + file.first;
        bool before = false;
        for (const auto &old : o.before)
            before |= old.first == path;
        if (!before && !rightData(path, file.second))
            return "a damaged new file was left: " + path;
    }
    std::string programPath = std::string(Destination) + "\\" + Program;
    auto program = run.files.find(programPath);
    if (Started(run) &&
        (program == run.files.end() || !rightData(programPath, program->second) || program->second == "MZ old program"))
        return "the program was started although its entry did not verify";
    if (sameNames && !allNew && run.boxes.empty())
        return "a failure was reported as a success";
    return "";
}

TEST(FaultInjection, EveryFileCallFailingInTurnCostsNoExistingFile)
{
    std::vector<ArchiveEntry> entries = EntriesOverExistingFiles();
    BuiltInstaller built = BuildInstaller(entries);
    HeadlessOptions o = OverExistingFiles();
    MemoryRun intact = RunInMemory(built.bytes, o);
    ASSERT_EQ(Broken(intact, entries, o, true), "");
    ASSERT_TRUE(intact.boxes.empty()) << intact.transcript;
    ASSERT_TRUE(Started(intact)) << intact.transcript;
    ASSERT_EQ(intact.exitCode, ExitSuccess);

    const struct {
        HostCallKind kind;
        const char *name;
    } kinds[] = {{HostCallWrite, "write"},
                 {HostCallCreate, "create"},
                 {HostCallRename, "rename"},
                 {HostCallClose, "close"},
                 {HostCallAllocate, "allocation"}};
    uint64_t counts[HostCallKinds];
    RunInMemory(built.bytes, o);
    for (int k = 0; k < HostCallKinds; k++)
        counts[k] = HostCallCount((HostCallKind)k);
    int runs = 0;
    for (const auto &kind : kinds) {
        EXPECT_GT(counts[kind.kind], 0u) << kind.name;
        for (uint64_t n = 1; n <= counts[kind.kind]; n++) {
            HeadlessOptions failing = o;
            failing.failKind = kind.kind;
            failing.failAt = n;
            MemoryRun run = RunInMemory(built.bytes, failing);
            runs++;
            EXPECT_EQ(Broken(run, entries, o, true), "") << kind.name << " call " << n << " failing\n"
                                                         << run.transcript;
            EXPECT_FALSE(run.transcript == intact.transcript && kind.kind != HostCallClose)
                << kind.name << " call " << n << " failed unseen";
            /* A calling script must not take a run that left the
             * destination otherwise than a clean run does for a good one
             * (the licence's copy in the temporary folder is not part of
             * the installation). */
            if (FilesUnder(run, "C:\\D") != FilesUnder(intact, "C:\\D")) {
                EXPECT_NE(run.exitCode, ExitSuccess) << kind.name << " call " << n << "\n" << run.transcript;
            }
            if (kind.kind == HostCallAllocate) {
                EXPECT_TRUE(HasBox(run, TextMemoryMessage)) << n;
                EXPECT_FALSE(Started(run)) << n;
                EXPECT_EQ(run.exitCode, ExitNoMemory) << n;
            }
        }
    }
    EXPECT_GT(runs, 10);
}

/* Out of memory in a silent run: the message goes to the log only, as
 * every other one does there; a box would wait for a click nobody makes.
 * Every allocation of the run fails in turn. */
TEST(FaultInjection, ASilentRunOutOfMemoryOpensNoBox)
{
    std::vector<ArchiveEntry> entries = EntriesOverExistingFiles();
    BuiltInstaller built = BuildInstaller(entries);
    HeadlessOptions o = OverExistingFiles();
    o.commandLine = std::string("setup.exe /S /D=") + Destination;
    RunInMemory(built.bytes, o);
    uint64_t allocations = HostCallCount(HostCallAllocate);
    ASSERT_GT(allocations, 0u);
    for (uint64_t n = 1; n <= allocations; n++) {
        HeadlessOptions failing = o;
        failing.failKind = HostCallAllocate;
        failing.failAt = n;
        MemoryRun run = RunInMemory(built.bytes, failing);
        EXPECT_TRUE(run.boxes.empty()) << "allocation " << n << "\n" << run.transcript;
        EXPECT_EQ(run.exitCode, ExitNoMemory) << n;
        EXPECT_FALSE(Started(run)) << n;
    }
}

/* A write the system refuses is told once, naming the file, with the
 * reason the system gave; the file that was there is kept, and the entry
 * is counted as not verified, so the end report follows. */
TEST(FaultInjection, ARefusedWriteSaysWhyAndNamesTheFile)
{
    const struct {
        const char *what;
        bool diskFull; /* a write limit rather than an injected failure */
        PlatformFailure failure;
        const char *caption;
    } cases[] = {
        {"a full disk", true, FailureOther, TextDiskFullCaption},
        {"access denied", false, FailureAccessDenied, TextAccessDeniedCaption},
        {"another error", false, FailureOther, TextWriteCaption},
        {"a full disk the system reports", false, FailureDiskFull, TextDiskFullCaption},
    };
    std::vector<ArchiveEntry> entries = EntriesOverExistingFiles();
    BuiltInstaller built = BuildInstaller(entries);
    for (const auto &c : cases) {
        HeadlessOptions o = OverExistingFiles();
        /* The listing writes the licence; the install pass writes it, then
         * a.txt, then docs\b.txt: its first write fails. */
        if (c.diskFull) {
            o.writeLimit = 2 * (int64_t)entries[0].data.size() + (int64_t)entries[1].data.size() + 100;
        } else {
            o.failAt = 4;
            o.failWith = c.failure;
        }
        MemoryRun run = RunInMemory(built.bytes, o);
        /* A full disk stays full: the entries after it say so too. */
        std::vector<HeadlessBox> reasons;
        for (const HeadlessBox &box : run.boxes)
            if (box.text == "C:\\D\\docs\\b.txt")
                reasons.push_back(box);
        ASSERT_EQ(reasons.size(), 1u) << c.what << "\n" << run.transcript;
        EXPECT_EQ(reasons[0].caption, c.caption) << c.what;
        EXPECT_EQ(run.files["C:\\D\\docs\\b.txt"], "old b") << c.what;
        EXPECT_EQ(run.boxes.back().text, TextCrcMessage) << c.what << "\n" << run.transcript;
        for (const auto &file : FilesUnder(run, "C:\\D")) /* no temporary file left */
            EXPECT_FALSE(LooksTemporary(file.first)) << c.what << ": " << file.first;
    }
}

/* An entry whose target is an existing folder gets its box before any of
 * its data is decoded, and no overwrite prompt; the walk goes on. */
TEST(FaultInjection, ATargetThatIsAFolderIsRefusedBeforeDecoding)
{
    std::vector<ArchiveEntry> entries(2);
    entries[0].name = "a.txt";
    for (int i = 0; i < 2000; i++)
        entries[0].data += "ligne " + std::to_string(i) + "\n";
    entries[0].method = 8;
    entries[1].name = "b.txt";
    entries[1].data = "b";
    HeadlessOptions o = InstallInto(Destination);
    o.before = {{"C:\\D\\a.txt\\", ""}};
    MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, o);
    ASSERT_FALSE(run.boxes.empty()) << run.transcript;
    EXPECT_EQ(run.boxes[0].caption, TextOpenCaption);
    EXPECT_EQ(run.boxes[0].text, "C:\\D\\a.txt");
    EXPECT_EQ(run.transcript.find("status Extraction : C:\\D\\a.txt"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("prompt FileExist"), std::string::npos) << run.transcript;
    EXPECT_EQ(HostRunCounters().bytesOffered, 1u) << "only b.txt is written";
    EXPECT_EQ(run.files["C:\\D\\b.txt"], "b");
    EXPECT_EQ(run.boxes.back().text, TextCrcMessage);
}

/* In a folder whose path is 248 to 257 bytes long, existing or made by the
 * run, every file whose path fits in 259 bytes is written: the longest
 * name that fits, and a one-letter name.  The temporary file beside each
 * must fit as well as the target, and the folder test must not overflow.
 * (The path field holds 255 bytes, so the folder is a subfolder of the
 * destination.) */
TEST(LongPaths, EveryFileThatFitsIsWritten)
{
    for (int length = 248; length <= 257; length++)
        for (bool existing : {true, false}) {
            std::string destination = "C:\\" + std::string((size_t)length - 5, 'd');
            std::string folder = destination + "\\s";
            std::vector<ArchiveEntry> entries(2);
            /* Zeros: with no room to spare, the first serial's name is
             * the target's own, which must not be taken for it. */
            entries[0].name = "s/" + std::string((size_t)(258 - length), '0');
            entries[0].data = "longest";
            entries[1].name = "s/b";
            entries[1].data = "b";
            HeadlessOptions o = InstallInto(destination.c_str());
            o.before = {{(existing ? folder : destination) + "\\", ""}};
            MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, o);
            std::string what = std::to_string(length) + (existing ? " existing" : " made");
            EXPECT_TRUE(run.boxes.empty()) << what << "\n" << run.transcript;
            for (const ArchiveEntry &e : entries) {
                std::string path = folder + "\\" + e.name.substr(2);
                EXPECT_LE(path.size(), 259u);
                EXPECT_EQ(run.files[path], e.data) << what << " " << e.name;
            }
            EXPECT_EQ(FilesUnder(run, folder).size(), entries.size()) << what;
        }
}

/* The temporary file's name is the target's behind a serial: a file that
 * already holds a serial's name, in any case, is left alone and the next
 * serial is taken; where there is room for no more than the target's
 * one-letter name and every serial of one digit is taken, the entry gets
 * its box and nothing changes. */
TEST(TemporaryName, ExistingFilesAreNeverTakenForIt)
{
    const std::string tight = "C:\\" + std::string(252, 'd'); /* with "\\s\\", room for one letter */
    const struct {
        const char *what;
        std::string destination, entry;
        std::vector<std::string> taken; /* files there before, under the destination */
        bool written;
    } cases[] = {
        {"first serial taken", Destination, "readme.txt", {"0000readme.txt"}, true},
        {"first serials taken in another case", Destination, "readme.txt", {"0000README.TXT", "0001readme.txt"}, true},
        {"one-letter names beside a one-letter name",
         Destination,
         "b",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         true},
        {"every serial of a one-letter name taken",
         tight,
         "s\\b",
         {"s\\0", "s\\1", "s\\2", "s\\3", "s\\4", "s\\5", "s\\6", "s\\7", "s\\8", "s\\9"},
         false},
    };
    for (const auto &c : cases) {
        std::vector<ArchiveEntry> entries(1);
        entries[0].name = c.entry;
        entries[0].data = "new";
        HeadlessOptions o = InstallInto(c.destination.c_str());
        std::map<std::string, std::string> want;
        for (const std::string &name : c.taken) {
            o.before.push_back({c.destination + "\\" + name, "user's " + name});
            want[name] = "user's " + name;
        }
        if (c.written)
            want[c.entry] = "new";
        MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, o);
        EXPECT_EQ(FilesUnder(run, c.destination), want) << c.what << "\n" << run.transcript;
        EXPECT_EQ(run.boxes.empty(), c.written) << c.what << "\n" << run.transcript;
        if (!c.written && !run.boxes.empty()) {
            EXPECT_EQ(run.boxes[0].caption, TextOpenCaption) << c.what;
        }
    }
}

/* The headers hold the names, sizes, methods and CRCs that decide what is
 * written over what; no value of any of their bytes may cost a file. */
TEST(FaultInjection, EveryHeaderByteDamagedCostsNoExistingFile)
{
    std::vector<ArchiveEntry> entries = EntriesOverExistingFiles();
    entries[2].data = entries[2].data.substr(0, 300);
    BuiltInstaller built = BuildInstaller(entries);
    HeadlessOptions o = OverExistingFiles();
    std::vector<uint8_t> damaged = built.bytes;
    int failures = 0;
    for (size_t h : built.headers) {
        size_t nameLength = damaged[h + FieldNameLength] | (damaged[h + FieldNameLength + 1] << 8);
        for (size_t p = h; p < h + 30 + nameLength; p++) {
            uint8_t original = damaged[p];
            for (int value = 0; value < 256; value += (p - h < 30 ? 1 : 17)) {
                if (value == original)
                    continue;
                damaged[p] = (uint8_t)value;
                MemoryRun run = RunInMemory(damaged, o);
                std::string problem = Broken(run, entries, o, false);
                if (!problem.empty() && ++failures <= 10)
                    ADD_FAILURE() << "byte " << p - TestArchiveStart << " set to " << value << ": " << problem << "\n"
                                  << run.transcript;
            }
            damaged[p] = original;
        }
    }
    EXPECT_EQ(failures, 0);
}

/* One rule per row: the program starts only after a sound installation in
 * which its own entry verified or was kept. */
struct ProgramCase {
    const char *what;
    bool damageProgramCrc;
    bool damageOtherCrc;
    bool refusePassword;
    bool keepExisting;
    bool started;
};

TEST(PostInstallProgram, StartsOnlyWhenItsEntryIsInPlace)
{
    const ProgramCase cases[] = {
        {"sound installation", false, false, false, false, true},
        {"its entry fails its check", true, false, false, false, false},
        {"another entry fails its check: report first, then the program", false, true, false, false, true},
        {"the password is refused", false, false, true, false, false},
        {"the user keeps the existing program", true, false, false, true, true},
    };
    for (const ProgramCase &c : cases) {
        std::vector<ArchiveEntry> entries = EntriesOverExistingFiles();
        BuiltInstaller built = BuildInstaller(entries);
        /* Data that fails its check: the CRC changed in both records, so
         * that the headers agree and only the data disagrees. */
        if (c.damageProgramCrc) {
            built.bytes[built.headers[4] + FieldCrc] ^= 1;
            MatchCentralRecord(built.bytes, built.headers[4]);
        }
        if (c.damageOtherCrc) {
            built.bytes[built.headers[1] + FieldCrc] ^= 1;
            MatchCentralRecord(built.bytes, built.headers[1]);
        }
        HeadlessOptions o = OverExistingFiles();
        if (c.refusePassword)
            o.script.passwords = {"x", "y", "z"};
        if (c.keepExisting)
            o.script.answers = {"no-all"};
        MemoryRun run = RunInMemory(built.bytes, o);
        EXPECT_EQ(Started(run), c.started) << c.what << "\n" << run.transcript;
        if (c.damageOtherCrc) {
            size_t report = run.transcript.find(std::string("box ") + TextErrorCaption + " | " + TextCrcMessage);
            EXPECT_LT(report, run.transcript.find("\nrun ")) << c.what;
        }
        if (c.refusePassword) {
            ASSERT_FALSE(run.boxes.empty()) << c.what;
            EXPECT_EQ(run.boxes.back().text, TextPasswordRefusedMessage);
            EXPECT_EQ(run.files["C:\\D\\tool.exe"], "MZ old program");
        }
    }
}

/* The stamp holds 32 bits: an installer of 4 GiB or more whose size
 * matches the stamp in its low bits is damaged, not installed. */
TEST(InstallerSize, FourGiBOrMoreIsDamaged)
{
    std::vector<ArchiveEntry> entries(1);
    entries[0].name = "a.txt";
    entries[0].data = "a";
    BuiltInstaller built = BuildInstaller(entries);
    const char *tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/sfx-big-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    std::string installer = folder + "/setup.exe", drive = folder + "/C";
    ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
    {
        std::ofstream out(installer, std::ios::binary);
        out.write((const char *)built.bytes.data(), (std::streamsize)built.bytes.size());
    }
    ASSERT_EQ(truncate(installer.c_str(), (off_t)((1ull << 32) + built.bytes.size())), 0);
    HeadlessOptions o = InstallInto("C:\\D");
    o.installer = installer;
    o.drive = drive;
    RunHeadless(o);
    std::vector<HeadlessBox> boxes = HeadlessBoxes();
    std::string transcript = HeadlessTranscript();
    HostResetFiles();
    unlink(installer.c_str());
    EXPECT_EQ(access((drive + "/D/a.txt").c_str(), F_OK), -1);
    rmdir(drive.c_str());
    rmdir(folder.c_str());
    ASSERT_EQ(boxes.size(), 2u) << transcript;
    EXPECT_EQ(boxes[0].text, StampMessage);
}

} // namespace
