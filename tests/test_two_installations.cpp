/* Two installations in one process, each with its own reader, stream,
 * keys, decoder and decisions: the second runs whole in the middle of the
 * first one's entry (from the first's message pump, after its password
 * step readied the keys and before its data is read), and both still
 * install exactly their own files, ask their own questions and start their
 * own program.  Any state the logic kept outside the objects handed to it
 * would leak from one run into the other.  Run under the sanitizers, in
 * the memory file system. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../stub/Dialog/SFXdlg.h"
#include "../stub/platform/posix/PosixHost.h"
#include "HostileInstallers.h"

namespace {

/* A front end of the test's own: it records what one installation shows,
 * types its password and its destination, and lets the test hook into its
 * message pump. */
struct TestFront {
    MainDialog dialog = MainDialog();
    Installation installation = Installation();
    std::string pathField;
    std::string destination;
    std::string password;
    std::vector<std::string> events;
    TestFront *nested = nullptr; /* run whole at the first pump, once */
};

TestFront &FrontOf(void *context)
{
    return *(TestFront *)context;
}

void Status(void *c, const char *text)
{
    FrontOf(c).events.push_back(std::string("status ") + text);
}
void Licence(void *c, const char *text)
{
    FrontOf(c).events.push_back(std::string("licence ") + text);
}
void SetPath(void *c, const char *text)
{
    FrontOf(c).pathField = text;
}
int GetPath(void *c, char *buffer, int size)
{
    int n = (int)FrontOf(c).pathField.copy(buffer, (size_t)size - 1);
    buffer[n] = 0;
    return n;
}
void Box(void *c, const char *text, const char *caption)
{
    FrontOf(c).events.push_back(std::string("box ") + caption + " | " + text);
}
bool Overwrite(void *c, const Text &name, bool *forAll)
{
    FrontOf(c).events.push_back(std::string("prompt FileExist ") + name.bytes);
    *forAll = false;
    return true;
}
Text Password(void *c)
{
    TestFront &f = FrontOf(c);
    f.events.push_back("prompt PASSWD");
    return TextFromBytes(f.password.data(), (int)f.password.size());
}
void Pump(void *c)
{
    TestFront &f = FrontOf(c);
    if (f.nested == nullptr)
        return;
    TestFront *other = f.nested;
    f.nested = nullptr;
    f.events.push_back("pump: the other installation runs");
    MainDialogCommand(&other->dialog, CommandInstall);
}
void Post(void *) {}
void RunDialog(void *) {}

constexpr InstallerUiCalls TestCallsTable()
{
    InstallerUiCalls c = {};
    c.setStatus = Status;
    c.setLicenceText = Licence;
    c.setPathField = SetPath;
    c.getPathField = GetPath;
    c.messageBox = Box;
    c.askOverwrite = Overwrite;
    c.askPassword = Password;
    c.pumpOneMessage = Pump;
    c.postInstallCommand = Post;
    c.runMainDialog = RunDialog;
    return c;
}
constexpr InstallerUiCalls TestCalls = TestCallsTable();
static_assert(AllUiCallsSet(TestCalls), "every call of the table is set");

/* Opens the installer at path for front, as the program body does. */
void OpenFor(TestFront &front, const char *installerPath)
{
    PrepareInstallation(&front.installation, InstallerUi{&TestCalls, &front, nullptr, TextTable()}, nullptr);
    PrepareMainDialog(&front.dialog, &front.installation);
    FileHandle handle = PlatformOpenRead(installerPath);
    ASSERT_NE(handle, NoFile);
    OpenArchive(&front.installation.reader, handle, &front.installation.memory);
}

std::vector<std::string> StartedCommands;

void RecordStart(const char *commandLine, const char *folder)
{
    StartedCommands.push_back(std::string(commandLine) + " | " + folder);
}

std::vector<ArchiveEntry> EntriesOf(const std::string &who, const std::string &password)
{
    std::vector<ArchiveEntry> entries(4);
    entries[0].name = "!!licence.txt";
    entries[0].data = "a " + who + ".exe\r\nLicence " + who;
    entries[1].name = who + "/texte.txt";
    for (int i = 0; i < 20000; i++)
        entries[1].data += who + " ligne " + std::to_string(i) + "\n"; /* more than one output window */
    entries[1].method = 8;
    entries[1].password = password;
    entries[2].name = "commun.txt";
    entries[2].data = "de " + who;
    entries[2].method = 8;
    entries[2].password = password;
    entries[3].name = who + ".exe";
    entries[3].data = "MZ " + who;
    return entries;
}

} // namespace

TEST(TwoInstallations, OneRunsWholeInsideAnEntryOfTheOther)
{
    std::vector<uint8_t> first = BuildInstaller(EntriesOf("un", "sesame")).bytes;
    std::vector<uint8_t> second = BuildInstaller(EntriesOf("deux", "ouvre-toi")).bytes;
    HostResetFiles();
    HostUseMemoryFileSystem(true);
    HostMapDrive('C', "C:");
    HostMapDrive('T', "T:");
    HostMapDrive('S', "S:", true);
    HostMemoryPutExternalFile("S:\\un.exe", first.data(), first.size());
    HostMemoryPutExternalFile("S:\\deux.exe", second.data(), second.size());
    HostMemoryPutFolder("T:\\");
    HostSetTempFolder("T:\\");
    HostSetCurrentFolder("C:\\");
    HostSetProgramFiles(true, "C:\\Program Files");
    HostMemoryPutFile("C:\\Deux\\commun.txt", "ancien");
    StartedCommands.clear();
    HostSetProgramStarter(RecordStart);

    TestFront a, b;
    OpenFor(a, "S:\\un.exe");
    OpenFor(b, "S:\\deux.exe");
    a.password = "sesame";
    b.password = "ouvre-toi";
    /* Both listings first: each shows its own licence and keeps its own
     * directive. */
    MainDialogInit(&a.dialog);
    MainDialogInit(&b.dialog);
    a.pathField = "C:\\Un";
    b.pathField = "C:\\Deux";
    a.nested = &b;
    EXPECT_TRUE(MainDialogCommand(&a.dialog, CommandInstall));
    EXPECT_TRUE(MainDialogEnded(&b.dialog));
    EXPECT_TRUE(CloseArchive(&a.installation.reader));
    EXPECT_TRUE(CloseArchive(&b.installation.reader));

    std::map<std::string, std::string> files;
    for (const HostMemoryItem &item : HostMemoryItems())
        if (!item.folder && item.bytes != nullptr && item.path.compare(0, 3, "C:\\") == 0)
            files[item.path] = std::string(item.bytes->begin(), item.bytes->end());
    std::map<std::string, std::string> expected;
    for (const std::string who : {"un", "deux"}) {
        std::string folder = who == "un" ? "C:\\Un\\" : "C:\\Deux\\";
        for (const ArchiveEntry &e : EntriesOf(who, "")) {
            std::string path = folder + e.name;
            for (char &c : path)
                c = c == '/' ? '\\' : c;
            expected[path] = e.data;
        }
    }
    EXPECT_EQ(files, expected);

    /* Each asked its own questions: one password each (the second entry's
     * is the stored one), the overwrite only where a file stood. */
    auto count = [](const std::vector<std::string> &events, const std::string &line) {
        return std::count(events.begin(), events.end(), line);
    };
    EXPECT_EQ(count(a.events, "prompt PASSWD"), 1);
    EXPECT_EQ(count(b.events, "prompt PASSWD"), 1);
    EXPECT_EQ(count(a.events, "prompt FileExist commun.txt"), 0);
    EXPECT_EQ(count(b.events, "prompt FileExist commun.txt"), 1);
    EXPECT_EQ(count(a.events, "licence Licence un"), 1);
    EXPECT_EQ(count(b.events, "licence Licence deux"), 1);
    for (const TestFront *f : {&a, &b})
        for (const std::string &e : f->events)
            EXPECT_NE(e.compare(0, 4, "box "), 0) << e; /* no message: nothing failed */
    ASSERT_EQ(StartedCommands.size(), 2u);
    /* The nested installation ends first. */
    EXPECT_EQ(StartedCommands[0].find("\"C:\\Deux/deux.exe\" /INIT"), 0u) << StartedCommands[0];
    EXPECT_EQ(StartedCommands[1].find("\"C:\\Un/un.exe\" /INIT"), 0u) << StartedCommands[1];
    HostSetProgramStarter(nullptr);
    HostResetFiles();
}
