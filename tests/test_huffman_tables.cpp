/* The decoding tables against a plain canonical-code decoder.
 *
 * For each set of code lengths, every bit pattern as long as the longest
 * code is walked through the tables (root, then sub-tables) and must give
 * what the canonical code (RFC 1951, 3.2.2) gives: the symbol whose code
 * starts the pattern, with the bits that code takes, or an invalid entry
 * where no code fits.  The codes are random complete, incomplete and
 * over-subscribed codes over the alphabets the decoder uses, plus the
 * fixed codes; the builder's result, root width and end-of-block limit are
 * checked with them. */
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

/* Walks the tables as the decoder does. */
const HuffmanEntry *Walk(const HuffmanEntry *root, unsigned width, uint32_t pattern, unsigned &bits)
{
    const HuffmanEntry *e = root + (pattern & ((1u << width) - 1));
    bits = 0;
    while (e->operation > OperationLiteral && e->operation != OperationInvalid) {
        bits += e->bitCount;
        unsigned w = e->operation - OperationLiteral;
        e = e->link + ((pattern >> bits) & ((1u << w) - 1));
    }
    bits += e->bitCount;
    return e;
}

void CheckTables(const Alphabet &a, const std::vector<int> &lengths)
{
    std::vector<uint16_t> lengths16(lengths.begin(), lengths.end());
    int count[16] = {0};
    for (int l : lengths)
        count[l]++;
    int shortest = 0, longest = 0;
    for (int l = 1; l < 16; l++)
        if (count[l]) {
            if (!shortest)
                shortest = l;
            longest = l;
        }
    /* Kraft sum in units of 2^-15. */
    long kraft = 0;
    for (int l = 1; l < 16; l++)
        kraft += (long)count[l] << (15 - l);

    HuffmanEntry sentinel[2] = {};
    HuffmanEntry *root = &sentinel[1];
    HuffmanEntry *chain = 0;
    unsigned width = a.asked;
    int result = BuildHuffmanTable(lengths16.data(), a.n, a.plainCount, TestRows.bases, TestRows.extras, a.rowCount,
                                   &root, &chain, &width);

    if (longest == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(chain, nullptr);
        return;
    }
    if (kraft > (1L << 15)) {
        EXPECT_EQ(result, 2);
        EXPECT_EQ(root, &sentinel[1]) << "root written for an over-subscribed code";
        EXPECT_EQ(chain, nullptr) << "tables allocated for an over-subscribed code";
        return;
    }
    bool singleLengthOne = longest == 1 && count[1] == 1;
    EXPECT_EQ(result, kraft == (1L << 15) || singleLengthOne ? 0 : 1);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(chain, nullptr);

    unsigned expectedWidth = a.asked < (unsigned)shortest ? shortest : a.asked > (unsigned)longest ? longest : a.asked;
    if (a.n > 256 && lengths[256] != 0 && expectedWidth > (unsigned)lengths[256])
        expectedWidth = lengths[256];
    EXPECT_EQ(width, expectedWidth);

    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (uint32_t pattern = 0; pattern < (1u << longest); pattern++) {
        Expected want = CanonicalDecode(lengths, codes, pattern);
        unsigned bits = 0;
        const HuffmanEntry *e = Walk(root, width, pattern, bits);
        if (!want.valid) {
            ASSERT_EQ(e->operation, OperationInvalid) << "pattern " << pattern << " has no code";
            continue;
        }
        ASSERT_EQ(bits, want.bits) << "pattern " << pattern;
        unsigned s = want.symbol;
        if (s < a.plainCount) {
            ASSERT_EQ(e->operation, s == 256 ? OperationEndOfBlock : OperationLiteral) << "symbol " << s;
            ASSERT_EQ(e->value, s);
        } else if (s - a.plainCount < a.rowCount) {
            ASSERT_EQ(e->operation, TestRows.extras[s - a.plainCount]) << "symbol " << s;
            ASSERT_EQ(e->value, TestRows.bases[s - a.plainCount]) << "symbol " << s;
        } else {
            ASSERT_EQ(e->operation, OperationInvalid) << "symbol " << s << " has no row";
        }
    }
    FreeHuffmanTable(chain);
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
    CheckTables({"fixed literal/lengths", 288, 257, 31, 7}, literal);
    CheckTables({"fixed distances", 30, 0, 30, 5}, std::vector<int>(30, 5));
}

/* A short end-of-block code caps the root, so that looking it up never asks
 * for more bits than it has; a longer one ends exactly at the end of its
 * sub-table. */
TEST(HuffmanTablesFixed, EndOfBlockCodeLimitsTheRoot)
{
    std::mt19937 rng(99);
    for (int eob = 1; eob <= 15; eob++)
        for (int round = 0; round < 6; round++) {
            std::vector<int> lengths = Assign(rng, RandomCompleteDepths(rng, 40 + round * 40), 286);
            int longest = *std::max_element(lengths.begin(), lengths.end());
            if (eob > longest)
                continue;
            /* Swap the end code with a symbol that has the wanted length. */
            for (int s = 0; s < 286; s++)
                if (lengths[s] == eob) {
                    std::swap(lengths[s], lengths[256]);
                    break;
                }
            if (lengths[256] != eob)
                continue;
            SCOPED_TRACE("end-of-block length " + std::to_string(eob));
            CheckTables({"literal/lengths", 286, 257, 31, 10}, lengths);
        }
}

} // namespace
