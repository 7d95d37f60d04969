/* A build's resource as the stub reads it (ReadBuildData): the values of
 * a well-formed one, the table the user's language picks, and every way a
 * damaged or hand-made one could lead the stub past its bytes. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "../stub/archive/SFXbuild.h"
#include "../stub/archive/SFXlayout.h"

namespace {

/* A table whose texts are the prefix and the text's number: those the
 * logic shows (the dialogs' are in their templates). */
std::string Table(const std::string &prefix)
{
    std::string t;
    for (int id = 0; id < FirstDialogText; id++)
        t += prefix + std::to_string(id) + '\0';
    return t;
}

std::vector<uint8_t> Data(const std::vector<uint16_t> &languages, const std::string &tail, uint8_t count = 0)
{
    std::string d = "SFXB";
    d += std::string("\x10\x20\x00\x00", 4);
    d += (char)(count != 0 ? count : languages.size());
    for (uint16_t l : languages)
        d += std::string{(char)(l & 0xFF), (char)(l >> 8)};
    d += tail;
    return std::vector<uint8_t>(d.begin(), d.end());
}

std::string Text(const BuildSettings &b, TextId id)
{
    return TableText(b.texts, id);
}

TEST(BuildData, AWellFormedResourceGivesItsValues)
{
    std::vector<uint8_t> d = Data({0x0C, 0x09}, std::string("\\Acme\\\0", 7) + Table("fr") + Table("en"));
    struct Case {
        uint16_t user;
        const char *prefix;
    } cases[] = {
        {0x040C, "fr"},                 /* French (France) */
        {0x080C, "fr"},                 /* French (Belgium): the primary language decides */
        {0x0409, "en"}, {0x0407, "en"}, /* German: no table of its own, the last one */
        {0x0000, "en"},
    };
    for (const Case &c : cases) {
        BuildSettings b = DefaultBuild();
        ASSERT_TRUE(ReadBuildData(d.data(), (uint32_t)d.size(), c.user, &b)) << c.user;
        EXPECT_EQ(b.archiveStart, 0x2010u);
        EXPECT_STREQ(b.destination, "\\Acme\\");
        EXPECT_EQ(Text(b, SayErrorCaption), std::string(c.prefix) + "0") << c.user;
        EXPECT_EQ(Text(b, (TextId)(FirstDialogText - 1)), c.prefix + std::to_string(FirstDialogText - 1)) << c.user;
    }
}

TEST(BuildData, TheDefaultBuildIsTheShippedOne)
{
    BuildSettings b = DefaultBuild();
    EXPECT_EQ(b.archiveStart, (uint32_t)ArchiveStartOffset);
    EXPECT_STREQ(b.destination, "\\qz\\");
    EXPECT_STREQ(TableText(b.texts, SayErrorCaption), TextErrorCaption);
    EXPECT_STREQ(TableText(b.texts, SayProductName), TextProductName);
    /* The dialogs' texts are their templates', never read from the table. */
    EXPECT_STREQ(TableText(b.texts, SayMainCaption), "");
}

TEST(BuildData, ADamagedResourceIsRefusedWithinItsBytes)
{
    std::string good = std::string("\\qz\\\0", 5) + Table("x");
    std::string lastCut = good.substr(0, good.size() - 1); /* the last text's NUL missing */
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"nothing", {}},
        {"the fixed part cut", std::vector<uint8_t>{'S', 'F', 'X', 'B', 1, 2}},
        {"another magic",
         [] {
             std::vector<uint8_t> d = Data({0x0C}, std::string("\\qz\\\0", 5) + Table("x"));
             d[3] = 'C';
             return d;
         }()},
        {"no table", Data({}, good)},
        {"nine tables", Data({1, 2, 3, 4, 5, 6, 7, 8, 9}, good + Table("a") + Table("b"))},
        {"languages cut",
         [] {
             std::vector<uint8_t> d = Data({0x0C}, "");
             d[8] = 3;
             return d;
         }()},
        {"a destination without its NUL", Data({0x0C}, "\\qz\\")},
        {"a table one text short", Data({0x0C}, lastCut)},
        {"the second table one text short", Data({0x0C, 0x09}, good + Table("y").substr(0, Table("y").size() - 1))},
    };
    for (const Case &c : cases) {
        /* Copied to a buffer of its exact size, so that a read past it is
         * the sanitizer's to see. */
        std::vector<uint8_t> exact(c.data);
        BuildSettings b = DefaultBuild();
        uint8_t none = 0;
        EXPECT_FALSE(ReadBuildData(exact.empty() ? &none : exact.data(), (uint32_t)exact.size(), 0x040C, &b)) << c.what;
    }
}

} // namespace
