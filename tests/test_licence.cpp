/* The licence file's directive line, the resolution of the post-install
 * command, and the licence in whole installations. */
#include <gtest/gtest.h>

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
                    DirectiveCase{"BarBeyondTextCapacity", "f=" + Repeat('v', 1500) + "|tool.exe\r\nLigne 1\r\n", "",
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
 * folder and the name stay joined by '/', the arguments stay unquoted. */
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
    testing::Values(ResolveCase{"Example", "TOOL.EXE", "", "C:\\Apps\\Demo\\bin\\tool.exe",
                                "\"C:\\Apps\\Demo\\bin/TOOL.EXE\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
                    ResolveCase{"WithAff", "tool.exe", "XYZ", "C:\\Program Files\\qz\\tool.exe",
                                "\"C:\\Program Files\\qz/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF=XYZ"},
                    ResolveCase{"TypedSlashKept", "tool.exe", "", "C:/Apps/Demo\\tool.exe",
                                "\"C:/Apps/Demo/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
                    ResolveCase{"DriveRoot", "tool.exe", "", "C:\\tool.exe",
                                "\"C:/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF="},
                    /* Only a bare file name equal to the entry's is resolved. */
                    ResolveCase{"OtherName", "tool.exe", "", "C:\\Apps\\tool.exe.bak", "tool.exe"},
                    ResolveCase{"WithArguments", "tool.exe /s", "", "C:\\Apps\\tool.exe", "tool.exe /s"},
                    ResolveCase{"WithFolder", "bin\\tool.exe", "", "C:\\Apps\\bin\\tool.exe", "bin\\tool.exe"}),
    [](const testing::TestParamInfo<ResolveCase> &i) { return std::string(i.param.name); });

/* A line that the text holds whole is resolved; one byte more is refused
 * whole, never started cut. */
TEST(Resolve, TheLengthLimitCountsEveryByteOfTheLine)
{
    HostResetFiles();
    HostSetOwnPath("D:\\dl\\setup.exe");
    const std::string fixed = "\"C:\\Apps/tool.exe\" /INIT /SELF=D:\\dl\\setup.exe /AFF=";
    for (size_t total = TextCapacity - 3; total <= TextCapacity + 3; total++) {
        std::string affValue(total - fixed.size(), 'a');
        Text command = TextFrom("tool.exe");
        ResolveResult result =
            ResolvePostInstallCommand(command, TextFrom(affValue.c_str()), TextFrom("C:\\Apps\\tool.exe"));
        if (total <= TextCapacity) {
            EXPECT_EQ(result, ProgramResolved) << total;
            EXPECT_EQ(std::string(command.bytes), fixed + affValue) << total;
        } else {
            EXPECT_EQ(result, ProgramLineTooLong) << total;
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
