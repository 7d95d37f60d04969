/* Decryption of ZipCrypto entries and the password step, end to end through
 * the headless dialog.  The fixtures come from Info-ZIP zip and 7-Zip (see
 * fixtures/make_crypt_fixtures.py); what they extract is compared byte for
 * byte with what unzip -P extracts from the same archives. */
#include <ctype.h>

#include <gtest/gtest.h>

#include "../stub/archive/SFXcrypt.h"
#include "../stub/archive/SFXpass.h"
#include "../stub/support/SFXtexts.h"
#include "headless_case.h"

namespace {

const std::string Password = "alpha-7Qx";
const std::string OtherPassword = "bravo-3Kz";

std::string LongPassword()
{
    return ReadHostFile(FixturePath("long-password.txt"));
}

/* What every run must keep: no typed text in the transcript. */
void ExpectNoPasswordShown(const std::string &transcript, const std::vector<std::string> &typed)
{
    for (const std::string &p : typed) {
        if (!p.empty()) {
            EXPECT_EQ(transcript.find(p), std::string::npos) << "a typed password reached the transcript";
        }
    }
}

struct ToolCase {
    const char *fixture; /* also the oracle's folder */
};

void PrintTo(const ToolCase &c, std::ostream *os)
{
    *os << c.fixture;
}

class ToolArchives : public testing::TestWithParam<ToolCase> {};

/* Info-ZIP sets flag bit 3 (check byte from the time), 7-Zip leaves it clear
 * (check byte from the CRC); stored and deflated, so decryption feeds both
 * the stored copy and the Inflater's byte source.  One password opens every entry: the first
 * prompt's text is stored and tried silently on the next entries.  The big
 * entry spans several 32 KiB chunks, so the keys must carry across them. */
TEST_P(ToolArchives, OnePasswordInstallsWhatUnzipExtracts)
{
    CaseRun run = InstallFixture(std::string(GetParam().fixture) + ".exe", {Password});
    EXPECT_EQ(CountLines(run.transcript, "prompt PASSWD"), 1) << run.transcript;
    EXPECT_EQ(run.transcript.find("box "), std::string::npos) << run.transcript;
    auto installed = TreeOf(run.drive / "out");
    auto expected = TreeOf(FixturePath(std::string("oracle/") + GetParam().fixture));
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_TRUE(installed == expected) << run.transcript;
    ExpectNoPasswordShown(run.transcript, {Password});
}

std::string ToolCaseName(const testing::TestParamInfo<ToolCase> &i)
{
    std::string name;
    for (char c : std::string(i.param.fixture))
        if (isalnum((unsigned char)c))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArchives,
                         testing::Values(ToolCase{"zip-stored"}, ToolCase{"zip-deflated"}, ToolCase{"7z-stored"},
                                         ToolCase{"7z-deflated"}),
                         ToolCaseName);

/* The same archives with bit 3 flipped on the first entry: the right
 * password now meets the other check byte and is refused every time, so
 * the check must take the time when the bit is set and the CRC when clear. */
TEST(CheckByte, FollowsFlagBit3)
{
    for (const char *fixture : {"zip-bit3-cleared.exe", "7z-bit3-set.exe"}) {
        SCOPED_TRACE(fixture);
        CaseRun run = InstallFixture(fixture, {Password, Password, Password});
        EXPECT_EQ(CountLines(run.transcript, "prompt PASSWD"), 3) << run.transcript;
        EXPECT_TRUE(TreeOf(run.drive).empty()) << run.transcript;
    }
}

/* The archive "sequence": 1-plain.txt, 2-A.txt and 3-A.txt (Password),
 * 4-B.txt (OtherPassword), 5-plain.txt. */
struct SequenceCase {
    const char *name;
    std::vector<std::string> typed;
    int prompts;
    int filesWritten; /* the first n entries */
};

const char *const SequenceNames[] = {"1-plain.txt", "2-A.txt", "3-A.txt", "4-B.txt", "5-plain.txt"};

void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.name;
}

class PromptSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(PromptSequence, PromptsAndWrites)
{
    const SequenceCase &c = GetParam();
    CaseRun run = InstallFixture("sequence.exe", c.typed);
    EXPECT_EQ(CountLines(run.transcript, "prompt PASSWD"), c.prompts) << run.transcript;
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(SequenceNames[i]);
        fs::path target = run.drive / "out" / SequenceNames[i];
        if (i < c.filesWritten) {
            EXPECT_EQ(ReadHostFile(target), ReadHostFile(FixturePath(std::string("src/") + SequenceNames[i])));
        } else {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(run.transcript.find(std::string(TextExtractionStatus) + "C:\\out\\" + SequenceNames[i]),
                      std::string::npos);
        }
    }
    /* A refused password ends the pass with its own box and no CRC report. */
    bool refused = c.filesWritten < 5;
    EXPECT_EQ(CountLines(run.transcript, std::string("box ") + TextErrorCaption + " | " + TextPasswordRefusedMessage),
              refused ? 1 : 0)
        << run.transcript;
    size_t boxes = 0;
    for (size_t at = run.transcript.find("box "); at != std::string::npos; at = run.transcript.find("\nbox ", at + 1))
        boxes++;
    EXPECT_EQ(boxes, refused ? 1u : 0u) << run.transcript;
    EXPECT_EQ(run.transcript.find(TextCrcMessage), std::string::npos) << run.transcript;
    ExpectNoPasswordShown(run.transcript, c.typed);
}

const std::string A = Password, B = OtherPassword;
/* Wrong texts that no transcript line could hold by chance. */
const std::string W1 = "wrong-1Jd", W2 = "wrong-2Vk", W3 = "wrong-3Pt";

INSTANTIATE_TEST_SUITE_P(Cases, PromptSequence,
                         testing::Values(
                             /* 3-A.txt opens with the stored text, without a prompt; 4-B.txt
         * refuses it silently and asks. */
                             SequenceCase{"StoredTextTriedFirstAndSilently", {A, B}, 2, 5},
                             /* Three prompts per entry, counted again for the next entry. */
                             SequenceCase{"ThreePromptsPerEntry", {W1, W2, A, W3, W1, B}, 6, 5},
                             /* An empty text is refused and uses up one prompt. */
                             SequenceCase{"EmptyTextUsesOnePrompt", {"", A, "", B}, 4, 5},
                             /* Three refusals: nothing more is written, not even plain entries. */
                             SequenceCase{"ThreeRefusalsStopThePass", {W1, W2, W3}, 3, 1},
                             SequenceCase{"RefusalAfterAcceptedEntries", {A, W1, W2, W3}, 4, 3}),
                         [](const testing::TestParamInfo<SequenceCase> &i) { return std::string(i.param.name); });

/* The text of the last prompt stays stored, accepted or not; an empty one
 * empties it, so the next encrypted entry goes straight to the prompt. */
TEST(StoredPassword, HoldsTheLastTypedTextEvenEmpty)
{
    InstallFixture("sequence.exe", {A, B});
    EXPECT_TRUE(TextEqualsString(HeadlessInstallation()->state.storedPassword, B.c_str()));
    InstallFixture("sequence.exe", {A, W1, W2, ""});
    EXPECT_EQ(HeadlessInstallation()->state.storedPassword.length, 0);
}

/* The prompt delivers at most 79 bytes, and all 79 enter the keys. */
TEST(LongPassword, SeventyNineBytesEnterTheKeys)
{
    const std::string p = LongPassword();
    ASSERT_EQ(p.size(), 79u);
    struct {
        std::string typed;
        bool opens;
    } cases[] = {{p, true}, {p + "Z", true}, {p.substr(0, 78), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.size());
        CaseRun run = InstallFixture("long-password.exe", {c.typed, c.typed, c.typed});
        EXPECT_EQ(CountLines(run.transcript, "prompt PASSWD"), c.opens ? 1 : 3) << run.transcript;
        EXPECT_EQ(fs::exists(run.drive / "out" / "a.txt"), c.opens);
        ExpectNoPasswordShown(run.transcript, {p});
    }
}

} // namespace
