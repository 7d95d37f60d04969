/* The licence file's directive line, the resolution of the post-install
 * command, and the licence in whole installations. */
#include <gtest/gtest.h>
#include <string.h>

#include "../stub/archive/SFXlic.h"
#include "headless_case.h"

namespace {

struct DirectiveCase {
    const char *name;
    std::string file;
    std::string command;
    std::string aff;
    std::string licenceLine; /* first line of the text shown */
};

/* What the directive line set, starting from nothing. */
Text Command, Aff;

/* Reads file as the licence, on its own, into Command and Aff; the
 * transcript keeps the shown text's first line. */
void ReadLicence(const std::string &bytes, const fs::path &folder)
{
    WriteHostFile(folder / "lic.txt", bytes);
    HostResetFiles();
    HostMapDrive('C', folder.string());
    HeadlessReset(HeadlessScript());
    Command = EmptyText();
    Aff = EmptyText();
    ReadLicenseFile(TextFrom("C:\\lic.txt"), HeadlessInstallation()->ui, Command, Aff);
}

void PrintTo(const DirectiveCase &c, std::ostream *os)
{
    *os << c.name;
}

class Directive : public testing::TestWithParam<DirectiveCase> {};

TEST_P(Directive, SetsCommandAffAndShownText)
{
    const DirectiveCase &c = GetParam();
    ReadLicence(c.file, NewScratchFolder());
    EXPECT_EQ(std::string(Command.bytes, Command.length), c.command);
    EXPECT_EQ(std::string(Aff.bytes, Aff.length), c.aff);
    EXPECT_EQ(HeadlessTranscript(), "licence " + c.licenceLine + "\n");
}

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Directive,
    testing::Values(DirectiveCase{"A", "a=tool.exe\r\nLigne 1\r\nLigne 2\r\n", "tool.exe", "", "Ligne 1"},
                    DirectiveCase{"V", "v=tool.exe\r\nLigne 1\r\n", "tool.exe", "", "Ligne 1"},
                    DirectiveCase{"D", "d=tool.exe\r\nLigne 1\r\n", "", "", "Ligne 1"},
                    DirectiveCase{"F", "f=XYZ|tool.exe\r\nLigne 1\r\n", "tool.exe", "XYZ", "Ligne 1"},
                    DirectiveCase{"FSplitsAtTheFirstBar", "f=X|Y|tool.exe\r\n", "Y|tool.exe", "X", ""},
                    /* The byte before the LF is always taken for the CR. */
                    DirectiveCase{"BareLf", "a=tool.exe\nLigne 1\n", "tool.ex", "", "Ligne 1"},
                    DirectiveCase{"NoLf", "a=tool.exe", "tool.ex", "", ""},
                    DirectiveCase{"FWithoutBar", "f=tool.exe\r\nLigne 1\r\n", "f=tool.exe", "", "Ligne 1"},
                    DirectiveCase{"LetterAloneGivesEmptyCommand", "a\r\nLigne 1\r\n", "", "", "Ligne 1"},
                    /* No directive: nothing is set and only the first byte is hidden. */
                    DirectiveCase{"UppercaseIsNoDirective", "A=tool.exe\r\nLigne 1\r\n", "", "", "=tool.exe"},
                    DirectiveCase{"UppercaseFIsNoDirective", "F=XYZ|tool.exe\r\n", "", "", "=XYZ|tool.exe"},
                    DirectiveCase{"HyphenFirst", "-Licence\r\nLigne 1\r\n", "", "", "Licence"},
                    DirectiveCase{"TextFirst", "Licence d'utilisation\r\n", "", "", "icence d'utilisation"},
                    DirectiveCase{"EmptyFile", "", "", "", ""},
                    DirectiveCase{"TextEndsAtNul", std::string("a=tool.exe\r\nAvant\0Apr\xE8s", 23), "tool.exe", "",
                                  "Avant"},
                    /* Only the first 20,000 bytes are read. */
                    DirectiveCase{"Over20000Bytes", "d\r\n" + Repeat('z', 25000), "", "", Repeat('z', 19997)},
                    /* A value longer than a Text is refused with the whole directive,
                     * never cut (the run then shows a box and starts nothing). */
                    DirectiveCase{"FirstLineOver20000Bytes", "a=" + Repeat('c', 25000) + "\r\nLigne\r\n", "", "", ""},
                    /* Positions are found on the whole line, even past a Text's capacity. */
                    DirectiveCase{"BarBeyondTextCapacity", "f=" + Repeat('v', 2500) + "|tool.exe\r\nLigne 1\r\n", "",
                                  "", "Ligne 1"}),
    [](const testing::TestParamInfo<DirectiveCase> &i) { return std::string(i.param.name); });

struct ResolveCase {
    const char *name;
    const char *command;
    const char *aff;
    const char *targetPath;
    const char *expected;
};

void PrintTo(const ResolveCase &c, std::ostream *os)
{
    *os << c.name;
}

class Resolve : public testing::TestWithParam<ResolveCase> {};

/* The program's path is quoted (the default destination has a space); the
 * folder and the name stay joined by '/'.  A command that is exactly the
 * entry's file name gets the installer's switches; a command whose program
 * (first word or quoted name, ".exe" added when it has none) is the entry
 * keeps its own arguments, byte for byte. */
TEST_P(Resolve, BuildsTheCommandLine)
{
    const ResolveCase &c = GetParam();
    HostResetFiles();
    HostSetOwnPath("D:\\dl\\setup.exe");
    Text command = TextFrom(c.command);
    const Text aff = TextFrom(c.aff);
    ResolvePostInstallCommand(command, aff, TextFrom(c.targetPath));
    EXPECT_STREQ(command.bytes, c.expected);
    /* Resolved at most once: the result never matches a file name again. */
    ResolvePostInstallCommand(command, aff, TextFrom(c.targetPath));
    EXPECT_STREQ(command.bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Resolve,
    testing::Values(
        ResolveCase{"Example", "TOOL.EXE", "", "C:\\Apps\\Demo\\bin\\tool.exe",
                    "\"C:\\Apps\\Demo\\bin/TOOL.EXE\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        ResolveCase{"WithAff", "tool.exe", "XYZ", "C:\\Program Files\\qz\\tool.exe",
                    "\"C:\\Program Files\\qz/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF=XYZ"},
        ResolveCase{"TypedSlashKept", "tool.exe", "", "C:/Apps/Demo\\tool.exe",
                    "\"C:/Apps/Demo/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        ResolveCase{"DriveRoot", "tool.exe", "", "C:\\tool.exe", "\"C:/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        /* Names are UTF-8; letters match in either case as the file system
         * matches them: É against é, Œ against œ, and beyond Windows-1252
         * Ł against ł, Σ against final ς, Я against я. */
        ResolveCase{"AccentedCapital", "c\xC3\x89md.exe", "", "C:\\Apps\\c\xC3\xA9md.exe",
                    "\"C:\\Apps/c\xC3\x89md.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        ResolveCase{"OeLigature", "\xC5\x93uvre.exe", "", "C:\\Apps\\\xC5\x92UVRE.EXE",
                    "\"C:\\Apps/\xC5\x93uvre.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        ResolveCase{"PolishGreekCyrillic", "\xC5\x81\xCF\x82\xD0\xAF.exe", "", "C:\\Apps\\\xC5\x82\xCE\xA3\xD1\x8F.exe",
                    "\"C:\\Apps/\xC5\x81\xCF\x82\xD0\xAF.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        /* A name with a blank is taken whole before it is split. */
        ResolveCase{"BareNameWithBlank", "mon outil.exe", "", "C:\\Apps\\Mon Outil.exe",
                    "\"C:\\Apps/mon outil.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
        ResolveCase{"WithArguments", "tool.exe /s", "XYZ", "C:\\Apps\\tool.exe", "\"C:\\Apps/tool.exe\" /s"},
        ResolveCase{"ArgumentsUnchanged", "tool.exe  \"a b\"\t/x ", "", "C:\\Apps\\tool.exe",
                    "\"C:\\Apps/tool.exe\"  \"a b\"\t/x "},
        ResolveCase{"TabEndsTheProgram", "tool.exe\t/s", "", "C:\\Apps\\tool.exe", "\"C:\\Apps/tool.exe\"\t/s"},
        ResolveCase{"ExeAdded", "tool", "", "C:\\Apps\\tool.exe", "\"C:\\Apps/tool.exe\""},
        ResolveCase{"ExeAddedWithArguments", "TOOL lisezmoi.txt", "", "C:\\Apps\\tool.exe",
                    "\"C:\\Apps/TOOL.exe\" lisezmoi.txt"},
        ResolveCase{"Quoted", "\"mon outil.exe\" -x", "", "C:\\Apps\\mon outil.exe", "\"C:\\Apps/mon outil.exe\" -x"},
        ResolveCase{"QuotedWithoutArguments", "\"tool.exe\"", "", "C:\\Apps\\tool.exe", "\"C:\\Apps/tool.exe\""},
        ResolveCase{"QuoteNeverClosed", "\"mon outil", "", "C:\\Apps\\mon outil.exe", "\"C:\\Apps/mon outil.exe\""},
        /* Not the program: another name, an extension kept, a folder, a
         * program that is empty. */
        ResolveCase{"OtherName", "tool.exe", "", "C:\\Apps\\tool.exe.bak", "tool.exe"},
        ResolveCase{"ExtensionKept", "tool.txt", "", "C:\\Apps\\tool.txt.exe", "tool.txt"},
        ResolveCase{"ArgumentIsNotTheProgram", "run.exe tool.exe", "", "C:\\Apps\\tool.exe", "run.exe tool.exe"},
        ResolveCase{"WithFolder", "bin\\tool.exe", "", "C:\\Apps\\bin\\tool.exe", "bin\\tool.exe"},
        ResolveCase{"QuotedWithFolder", "\"bin/tool.exe\" /s", "", "C:\\Apps\\bin\\tool.exe", "\"bin/tool.exe\" /s"},
        ResolveCase{"LeadingBlank", " tool.exe", "", "C:\\Apps\\tool.exe", " tool.exe"},
        ResolveCase{"EmptyQuotes", "\"\" tool.exe", "", "C:\\Apps\\tool.exe", "\"\" tool.exe"},
        /* Only the letters of the code page fold: sharp s has no capital. */
        ResolveCase{"SharpSIsNotSs", "\xDF.exe", "", "C:\\Apps\\SS.exe", "\xDF.exe"}),
    [](const testing::TestParamInfo<ResolveCase> &i) { return std::string(i.param.name); });

/* A line that the text holds whole is resolved; one byte more is refused
 * whole, never started cut: with the installer's switches and with the
 * command's own arguments. */
TEST(Resolve, TheLengthLimitCountsEveryByteOfTheLine)
{
    HostResetFiles();
    HostSetOwnPath("D:\\dl\\setup.exe");
    struct {
        const char *command;
        const char *fixed; /* the line's bytes but the filler */
        bool fillsAff;
    } kinds[] = {{"tool.exe", "\"C:\\Apps/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF=", true},
                 {"tool /", "\"C:\\Apps/tool.exe\" /", false}};
    for (const auto &kind : kinds) {
        for (size_t total = TextCapacity - 3; total <= TextCapacity + 3; total++) {
            std::string filler(total - strlen(kind.fixed), 'a');
            std::string written = std::string(kind.command) + (kind.fillsAff ? "" : filler);
            Text command = TextFrom(written.c_str());
            Text aff = TextFrom(kind.fillsAff ? filler.c_str() : "");
            ResolveResult result = ResolvePostInstallCommand(command, aff, TextFrom("C:\\Apps\\tool.exe"));
            if (total <= TextCapacity) {
                EXPECT_EQ(result, ProgramResolved) << kind.command << " " << total;
                EXPECT_EQ(std::string(command.bytes), kind.fixed + filler) << total;
            } else {
                EXPECT_EQ(result, ProgramLineTooLong) << kind.command << " " << total;
                EXPECT_EQ(std::string(command.bytes), written) << total;
            }
        }
    }
}

struct SystemCase {
    const char *name;
    const char *command;
    const char *expected; /* empty: nothing is started */
};

void PrintTo(const SystemCase &c, std::ostream *os)
{
    *os << c.name;
}

class SystemProgram : public testing::TestWithParam<SystemCase> {};

/* A program that is none of the archive's files: the system folder first,
 * then the Windows folder, by its full quoted path, the arguments after it;
 * a program with a folder, or one found in neither, starts nothing. */
TEST_P(SystemProgram, FoundInTheSystemThenTheWindowsFolder)
{
    const SystemCase &c = GetParam();
    fs::path root = NewScratchFolder();
    WriteHostFile(root / "Windows" / "System32" / "sys.exe", "MZ");
    WriteHostFile(root / "Windows" / "System32" / "both.exe", "MZ");
    WriteHostFile(root / "Windows" / "win.exe", "MZ");
    WriteHostFile(root / "Windows" / "both.exe", "MZ");
    WriteHostFile(root / "Windows" / "notes.txt", "texte");
    HostResetFiles();
    HostMapDrive('Y', root.string());
    HostSetSystemFolder("Y:\\Windows\\System32");
    Text line = EmptyText();
    ResolveResult found = SystemFolderCommand(TextFrom(c.command), line);
    EXPECT_EQ(found, c.expected[0] != 0 ? ProgramResolved : NotTheProgram);
    EXPECT_STREQ(line.bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SystemProgram,
    testing::Values(SystemCase{"System", "sys.exe", "\"Y:\\Windows\\System32\\sys.exe\""},
                    SystemCase{"SystemFirst", "BOTH.EXE", "\"Y:\\Windows\\System32\\BOTH.EXE\""},
                    SystemCase{"Windows", "win lisezmoi.txt", "\"Y:\\Windows\\win.exe\" lisezmoi.txt"},
                    SystemCase{"QuotedWithArguments", "\"win.exe\" \"a b\"", "\"Y:\\Windows\\win.exe\" \"a b\""},
                    SystemCase{"Absent", "absent.exe", ""}, SystemCase{"WithFolder", "System32\\sys.exe", ""},
                    SystemCase{"Climbing", "..\\Windows\\win.exe", ""}, SystemCase{"Wildcard", "s?s.exe", ""},
                    SystemCase{"Device", "con", ""}, SystemCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<SystemCase> &i) { return std::string(i.param.name); });

/* Arguments count toward the line's limit there too: refused whole. */
TEST(SystemProgram, ALineTooLongIsRefusedWhole)
{
    fs::path root = NewScratchFolder();
    WriteHostFile(root / "System32" / "sys.exe", "MZ");
    HostResetFiles();
    HostMapDrive('Y', root.string());
    const std::string fixed = "\"Y:\\System32\\sys.exe\" ";
    for (size_t total = TextCapacity - 1; total <= TextCapacity + 1; total++) {
        std::string command = "sys " + std::string(total - fixed.size(), 'a');
        Text line = EmptyText();
        ResolveResult found = SystemFolderCommand(TextFrom(command.c_str()), line);
        EXPECT_EQ(found, total <= TextCapacity ? ProgramResolved : ProgramLineTooLong) << total;
        if (total <= TextCapacity) {
            EXPECT_EQ(std::string(line.bytes), fixed + std::string(total - fixed.size(), 'a'));
        }
    }
}

/* v starts the installation by itself: no press on Installer (the script
 * would quit), no destination typed; the proposal is used and the resolved
 * command is quoted because of the space in "Program Files". */
TEST(LicenceInstall, VDirectiveInstallsWithoutAPressAndRunsQuoted)
{
    CaseRun run = InstallFixture("licence-v.exe", {}, "", true);
    EXPECT_EQ(CountLines(run.transcript, "licence Bienvenue dans l'installation."), 1) << run.transcript;
    EXPECT_EQ(CountLines(run.transcript, "run \"C:\\Program Files\\qz\\bin/Setup.EXE\" /INIT "
                                         "/SELF=S:\\licence-v.exe /AFF= | C:\\Program Files\\qz\\"),
              1)
        << run.transcript;
    EXPECT_EQ(ReadHostFile(run.drive / "Program Files" / "qz" / "bin" / "setup.exe"), "MZ programme");
    EXPECT_EQ(run.transcript.find("box "), std::string::npos) << run.transcript;
}

/* Two licences: only the first is shown and read.  Two entries named like
 * the command: the first in archive order resolves it. */
TEST(LicenceInstall, FirstLicenceAndFirstMatchingEntryWin)
{
    CaseRun run = InstallFixture("licence-two.exe", {}, "C:\\Apps\\Demo");
    EXPECT_EQ(CountLines(run.transcript, "licence Premi\xC3\xA8re licence"), 1) << run.transcript;
    EXPECT_EQ(run.transcript.find("Seconde"), std::string::npos) << run.transcript;
    EXPECT_EQ(CountLines(run.transcript, "run \"C:\\Apps\\Demo\\a/tool.exe\" /INIT /SELF=S:\\licence-two.exe "
                                         "/AFF=XYZ | C:\\Apps\\Demo"),
              1)
        << run.transcript;
}

/* An encrypted first licence is neither extracted nor shown, its directive
 * is not read, and the plain licence after it does not take its place.  The
 * install pass treats the entry like any other encrypted one. */
TEST(LicenceInstall, EncryptedLicenceIsNotShown)
{
    CaseRun quit = InstallFixture("licence-encrypted.exe", {}, "C:\\out", true);
    EXPECT_EQ(quit.transcript.find("licence "), std::string::npos) << quit.transcript;
    EXPECT_EQ(quit.transcript.find("prompt PASSWD"), std::string::npos) << quit.transcript;
    EXPECT_EQ(quit.transcript.find("run "), std::string::npos) << quit.transcript;
    EXPECT_TRUE(TreeOf(quit.temp).empty());
    EXPECT_TRUE(TreeOf(quit.drive).empty());

    CaseRun run = InstallFixture("licence-encrypted.exe", {"alpha-7Qx"}, "C:\\out");
    EXPECT_EQ(CountLines(run.transcript, "prompt PASSWD"), 1) << run.transcript;
    EXPECT_EQ(ReadHostFile(run.drive / "out" / "!!licence.txt"), "v=tool.exe\r\nLicence chiffr\xE9"
                                                                 "e\r\n");
    EXPECT_EQ(ReadHostFile(run.drive / "out" / "tool.exe"), "MZ outil");
    EXPECT_EQ(run.transcript.find("run "), std::string::npos) << run.transcript;
}

} // namespace
