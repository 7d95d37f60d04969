/* The decoding tables against a plain canonical-code decoder.
 *
 * For each set of code lengths, every bit pattern as long as the longest
 * code is walked through the tables (root, then sub-tables) and must give
 * what the canonical code (RFC 1951, 3.2.2) gives: the symbol whose code
 * starts the pattern, with the bits that code takes, or an invalid entry
 * where no code fits.  The codes are random complete, incomplete and
 * over-subscribed codes over the alphabets the decoder uses, plus the
 * fixed codes; the builder's result and root width are checked with them,
 * in a table of the size the decoder gives it, so that a code needing more
 * would show as a wrong result. */
#include <gtest/gtest.h>

#include <random>

#include "../stub/SFXinflt/SFXinflt.h"
#include "inflate_harness.h"

namespace {

/* Value lists that make every row recognisable. */
struct Rows {
    uint16_t bases[31];
    uint8_t extras[31];
    Rows()
    {
        for (int r = 0; r < 31; r++) {
            bases[r] = (uint16_t)(1000 + 7 * r);
            extras[r] = (uint8_t)(r % 14);
        }
    }
};
const Rows TestRows;

struct Alphabet {
    const char *name;
    unsigned n;
    unsigned plainCount;
    unsigned rowCount;
    unsigned asked;
};

const Alphabet Alphabets[] = {
    {"code lengths", 19, 19, 0, 7},
    {"distances", 30, 0, 30, 8},
    {"distances with 30 and 31", 32, 0, 30, 6},
    {"literal/lengths", 286, 257, 31, 10},
    {"literal/lengths with 286 and 287", 288, 257, 31, 9},
};

struct Expected {
    bool valid;
    unsigned symbol;
    unsigned bits;
};

/* The canonical decoder: the code, if any, that starts the pattern
 * (stream order: first bit in bit 0). */
Expected CanonicalDecode(const std::vector<int> &lengths, const std::vector<uint32_t> &codes, uint32_t pattern)
{
    for (size_t s = 0; s < lengths.size(); s++) {
        int l = lengths[s];
        if (l == 0)
            continue;
        uint32_t streamOrder = 0;
        for (int i = 0; i < l; i++)
            streamOrder |= ((codes[s] >> (l - 1 - i)) & 1u) << i;
        if ((pattern & ((1u << l) - 1)) == streamOrder)
            return {true, (unsigned)s, (unsigned)l};
    }
    return {false, 0, 0};
}

/* Walks the table as the decoder does: the root, then at most one
 * sub-table.  bits: the code bits the entry found accounts for. */
HuffmanEntry Walk(const std::vector<HuffmanEntry> &table, unsigned width, uint32_t pattern, unsigned &bits)
{
    HuffmanEntry e = table[pattern & ((1u << width) - 1)];
    bits = 0;
    if (e & EntrySubTable) {
        EXPECT_EQ(EntryBits(e), width) << "a sub-table pointer takes the root's bits";
        bits = width;
        size_t index = EntryValue(e) + ((pattern >> width) & ((1u << EntryCodeBits(e)) - 1));
        EXPECT_LT(index, table.size());
        e = table[index];
        EXPECT_FALSE(e & EntrySubTable) << "a second level of sub-tables";
    }
    bits += EntryCodeBits(e);
    return e;
}

void CheckTables(const Alphabet &a, const std::vector<int> &lengths)
{
    std::vector<uint16_t> lengths16(lengths.begin(), lengths.end());
    int count[16] = {0};
    for (int l : lengths)
        count[l]++;
    int longest = 0;
    for (int l = 1; l < 16; l++)
        if (count[l])
            longest = l;
    /* Kraft sum in units of 2^-15. */
    long kraft = 0;
    for (int l = 1; l < 16; l++)
        kraft += (long)count[l] << (15 - l);

    /* As large as the decoder makes it for this alphabet and root width. */
    std::vector<HuffmanEntry> table(HUFFMAN_TABLE_SIZE(a.n, a.asked), 0xDEADBEEF);
    unsigned width = a.asked;
    int result = BuildHuffmanTable(lengths16.data(), a.n, a.plainCount, TestRows.bases, TestRows.extras, a.rowCount,
                                   table.data(), (unsigned)table.size(), &width);

    if (longest == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(table[0], (HuffmanEntry)EntryInvalid);
        return;
    }
    if (kraft > (1L << 15)) {
        EXPECT_EQ(result, 2);
        return;
    }
    bool singleLengthOne = longest == 1 && count[1] == 1;
    EXPECT_EQ(result, kraft == (1L << 15) || singleLengthOne ? 0 : 1) << "2 would mean the table was too small";
    EXPECT_EQ(width, a.asked > (unsigned)longest ? (unsigned)longest : a.asked);

    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (uint32_t pattern = 0; pattern < (1u << longest); pattern++) {
        Expected want = CanonicalDecode(lengths, codes, pattern);
        unsigned bits = 0;
        HuffmanEntry e = Walk(table, width, pattern, bits);
        if (!want.valid) {
            ASSERT_EQ(e, (HuffmanEntry)EntryInvalid) << "pattern " << pattern << " has no code";
            continue;
        }
        unsigned s = want.symbol;
        if (s >= a.plainCount && s - a.plainCount >= a.rowCount) {
            ASSERT_EQ(e, (HuffmanEntry)EntryInvalid) << "symbol " << s << " has no row";
            continue;
        }
        ASSERT_EQ(bits, want.bits) << "pattern " << pattern;
        unsigned extra = EntryBits(e) - EntryCodeBits(e);
        if (s < a.plainCount) {
            ASSERT_EQ(e & 0xF000u, s == 256 ? (unsigned)EntryEndOfBlock : (unsigned)EntryLiteral) << "symbol " << s;
            ASSERT_EQ(EntryValue(e), s);
            ASSERT_EQ(extra, 0u);
        } else {
            ASSERT_EQ(e & 0xF000u, 0u) << "symbol " << s;
            ASSERT_EQ(EntryValue(e), TestRows.bases[s - a.plainCount]) << "symbol " << s;
            ASSERT_EQ(extra, TestRows.extras[s - a.plainCount]) << "symbol " << s;
        }
    }
}

/* Code lengths of a random complete code with leaves symbols, no code
 * longer than 15 bits: a binary tree grown by splitting random leaves. */
std::vector<int> RandomCompleteDepths(std::mt19937 &rng, int leaves)
{
    std::vector<int> depths = {1, 1};
    while ((int)depths.size() < leaves) {
        size_t i = rng() % depths.size();
        if (depths[i] >= 15)
            continue;
        depths[i]++;
        depths.push_back(depths[i]);
    }
    return depths;
}

std::vector<int> Assign(std::mt19937 &rng, const std::vector<int> &depths, unsigned n)
{
    std::vector<int> symbols(n);
    for (unsigned i = 0; i < n; i++)
        symbols[i] = (int)i;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    std::vector<int> lengths(n, 0);
    for (size_t i = 0; i < depths.size(); i++)
        lengths[symbols[i]] = depths[i];
    return lengths;
}

void PrintTo(const Alphabet &a, std::ostream *os)
{
    *os << a.name;
}

class HuffmanTables : public testing::TestWithParam<Alphabet> {};

TEST_P(HuffmanTables, RandomCodesDecodeAsCanonicalCodes)
{
    const Alphabet &a = GetParam();
    std::mt19937 rng(a.n * 31 + a.asked);
    for (int round = 0; round < 120; round++) {
        int leaves = 2 + (int)(rng() % (a.n - 1));
        std::vector<int> lengths = Assign(rng, RandomCompleteDepths(rng, leaves), a.n);
        int kind = round % 3;
        if (kind == 1) {
            /* Incomplete: drop some codes. */
            for (int drop = 1 + (int)(rng() % 3); drop > 0; drop--)
                lengths[rng() % a.n] = 0;
        } else if (kind == 2) {
            /* Over-subscribed, or complete again if the extra code lands on
             * a symbol that had one. */
            lengths[rng() % a.n] = 1 + (int)(rng() % 15);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        CheckTables(a, lengths);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(HuffmanTables, EdgeCases)
{
    const Alphabet &a = GetParam();
    std::vector<int> none(a.n, 0);
    CheckTables(a, none);

    std::vector<int> single(a.n, 0);
    single[a.n - 1] = 1;
    CheckTables(a, single);

    std::vector<int> threeOfOne(a.n, 0);
    threeOfOne[0] = threeOfOne[1] = threeOfOne[2] = 1;
    CheckTables(a, threeOfOne);

    std::vector<int> allFifteen(a.n, 0);
    allFifteen[0] = 1;
    for (int l = 2; l <= 15; l++)
        allFifteen[l - 1] = l;
    allFifteen[a.n - 1] = 15;
    CheckTables(a, allFifteen);
}

std::string AlphabetName(const testing::TestParamInfo<Alphabet> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inflate, HuffmanTables, testing::ValuesIn(Alphabets), AlphabetName);

TEST(HuffmanTablesFixed, FixedCodes)
{
    std::vector<int> literal(288);
    for (int i = 0; i < 288; i++)
        literal[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    CheckTables({"fixed literal/lengths", 288, 257, 31, 9}, literal);
    CheckTables({"fixed distances", 30, 0, 30, 5}, std::vector<int>(30, 5));
}

} // namespace
