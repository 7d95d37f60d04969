/* Hand-made DEFLATE streams for what compressors rarely or never emit:
 * unusual but valid block layouts, which must decode, and damaged ones,
 * which must end the entry quietly without writing what they held.
 *
 * The Inflater's choices for damaged data, which these cases pin down:
 *   - a block that cannot be decoded ends the entry: nothing after it is
 *     decoded, and the bytes not yet flushed (less than a window here) are
 *     not written;
 *   - a stored block whose NLEN is not the complement of LEN is damaged;
 *   - a match reaching before the entry's first byte reads zeros;
 *   - data that ends exactly at a block boundary ends the entry as if that
 *     block had been the final one. */
#include <gtest/gtest.h>

#include <functional>

#include "inflate_harness.h"

namespace {

/* A literal or a match, as the test streams are written and as the
 * expected output is worked out (byte by byte, the plain way). */
struct Token {
    int literal; /* -1 for a match */
    int length;
    int distance;
};

Token Lit(int byte)
{
    return {byte, 0, 0};
}
Token Match(int length, int distance)
{
    return {-1, length, distance};
}

void Expand(Bytes &out, const std::vector<Token> &tokens)
{
    for (const Token &t : tokens) {
        if (t.literal >= 0) {
            out.push_back((uint8_t)t.literal);
            continue;
        }
        for (int i = 0; i < t.length; i++)
            out.push_back(out.size() >= (size_t)t.distance ? out[out.size() - t.distance] : 0);
    }
}

std::vector<Token> Literals(const std::string &text)
{
    std::vector<Token> tokens;
    for (unsigned char c : text)
        tokens.push_back(Lit(c));
    return tokens;
}

void StoredBlock(BitWriter &w, bool final, const Bytes &data)
{
    w.Bits(final, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits((uint32_t)data.size(), 16);
    w.Bits((uint32_t)data.size() ^ 0xFFFF, 16);
    for (uint8_t b : data)
        w.Byte(b);
}

void FixedBlock(BitWriter &w, bool final, const std::vector<Token> &tokens)
{
    w.Bits(final, 1);
    w.Bits(1, 2);
    for (const Token &t : tokens) {
        if (t.literal >= 0)
            w.FixedLiteral(t.literal);
        else
            w.FixedMatch(t.length, t.distance);
    }
    w.FixedLiteral(256);
}

/* A dynamic block with the given code lengths; symbols are written with the
 * canonical codes those lengths define. */
struct DynamicCode {
    std::vector<int> literalLengths;
    std::vector<int> distanceLengths;
    std::vector<CodeLengthSymbol> codeLengthSymbols; /* empty: plain lengths */
};

void WriteSymbol(BitWriter &w, const std::vector<int> &lengths, int symbol)
{
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    ASSERT_LT(symbol, (int)lengths.size());
    ASSERT_NE(lengths[symbol], 0) << "symbol " << symbol << " has no code";
    w.Code(codes[symbol], lengths[symbol]);
}

void DynamicBlock(BitWriter &w, bool final, const DynamicCode &code, const std::vector<Token> &tokens,
                  int endSymbol = 256)
{
    w.Bits(final, 1);
    w.Bits(2, 2);
    WriteDynamicHeader(w, code.literalLengths, code.distanceLengths, code.codeLengthSymbols);
    for (const Token &t : tokens) {
        if (t.literal >= 0) {
            WriteSymbol(w, code.literalLengths, t.literal);
            continue;
        }
        SymbolWithExtra l = LengthSymbol(t.length);
        WriteSymbol(w, code.literalLengths, l.symbol);
        w.Bits(l.extraValue, l.extraBits);
        SymbolWithExtra d = DistanceSymbol(t.distance);
        WriteSymbol(w, code.distanceLengths, d.symbol);
        w.Bits(d.extraValue, d.extraBits);
    }
    WriteSymbol(w, code.literalLengths, endSymbol);
}

/* Code lengths of a complete code over the symbols the tokens use (plus
 * end of block and any extra symbols given), for alphabets of the given
 * sizes. */
DynamicCode CodeFor(const std::vector<Token> &tokens, int literalCount, int distanceCount,
                    std::vector<int> extraLiterals = {}, std::vector<int> extraDistances = {})
{
    std::vector<int> lit = extraLiterals, dist = extraDistances;
    lit.push_back(256);
    for (const Token &t : tokens) {
        if (t.literal >= 0) {
            lit.push_back(t.literal);
        } else {
            lit.push_back(LengthSymbol(t.length).symbol);
            dist.push_back(DistanceSymbol(t.distance).symbol);
        }
    }
    auto unique = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    DynamicCode code;
    code.literalLengths = CompleteLengths(unique(lit), literalCount);
    dist = unique(dist);
    code.distanceLengths = dist.empty() ? std::vector<int>(distanceCount, 0) : CompleteLengths(dist, distanceCount);
    return code;
}

Bytes Random(size_t n, uint32_t seed)
{
    return SampleData(DataKind::Random, n, seed);
}

struct StreamCase {
    const char *name;
    /* Writes the stream and the output it stands for. */
    std::function<void(BitWriter &, Bytes &)> make;
    /* true: it must decode to that output, taking all of the stream;
     * false: it is damaged, and the entry must end with nothing written. */
    bool decodes;
};

const std::vector<Token> Sample = {Lit('a'), Lit('b'), Lit('c'), Match(6, 3), Lit('d'), Match(10, 4)};

const StreamCase Cases[] = {
    /* ---- Valid ---- */
    {"type 3 header with BFINAL 0 holds nothing",
     [](BitWriter &w, Bytes &out) {
         w.Bits(0, 1);
         w.Bits(3, 2);
         StoredBlock(w, true, {'a', 'b', 'c'});
         out = {'a', 'b', 'c'};
     },
     true},
    {"empty final stored block", [](BitWriter &w, Bytes &) { StoredBlock(w, true, {}); }, true},
    {"stored block starting after bits of a fixed block",
     [](BitWriter &w, Bytes &out) {
         FixedBlock(w, false, Literals("xy"));
         StoredBlock(w, true, {1, 2, 3});
         out = {'x', 'y', 1, 2, 3};
     },
     true},
    {"match at distance 32768 after a full window",
     [](BitWriter &w, Bytes &out) {
         out = Random(40000, 3);
         StoredBlock(w, false, out);
         std::vector<Token> tokens = {Match(258, 32768), Lit('z'), Match(100, 32768), Match(3, 32768)};
         FixedBlock(w, true, tokens);
         Expand(out, tokens);
     },
     true},
    {"match whose source wraps around the window's end",
     [](BitWriter &w, Bytes &out) {
         out = Random(40000, 4);
         StoredBlock(w, false, out);
         /* The output sits at 7232 in the window; 7300 back is 32700. */
         std::vector<Token> tokens = {Match(258, 7300), Match(258, 32700), Match(200, 100)};
         FixedBlock(w, true, tokens);
         Expand(out, tokens);
     },
     true},
    {"match ending exactly at the window's end, then literals",
     [](BitWriter &w, Bytes &out) {
         out = Random(32510, 5);
         StoredBlock(w, false, out);
         std::vector<Token> tokens = {Match(258, 1000)};
         for (int i = 0; i < 40; i++)
             tokens.push_back(Lit('a' + i % 26));
         tokens.push_back(Match(200, 3000));
         FixedBlock(w, true, tokens);
         Expand(out, tokens);
     },
     true},
    {"matches of every length at distances around the copy's pieces, over two windows",
     [](BitWriter &w, Bytes &out) {
         /* Sources that overlap the pieces the copy moves at a time (8, 16
          * and 64 bytes), and copies that end anywhere in a piece. */
         out = Random(200, 6);
         StoredBlock(w, false, out);
         const int distances[] = {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 127, 128, 200};
         std::vector<Token> tokens;
         for (size_t i = 0, total = out.size(); total < 2 * 229376 + 1000; i++) {
             int length = 3 + (int)(i * 37) % 256;
             tokens.push_back(Match(length, distances[i % 18]));
             total += length;
             if (i % 5 == 0) {
                 tokens.push_back(Lit(i & 0xFF));
                 total++;
             }
         }
         FixedBlock(w, true, tokens);
         Expand(out, tokens);
     },
     true},
    {"longest matches from the last output position the fast loop takes",
     [](BitWriter &w, Bytes &out) {
         /* The new output the window holds (224 KiB) less the room the
          * fast loop keeps (a longest match and 8 bytes): the first match
          * starts there, and its copy's overrun reaches furthest past the
          * window's end, which the window's slack must hold. */
         const size_t lastFastStart = 224 * 1024 - (258 + 8);
         out = Random(lastFastStart, 7);
         for (size_t at = 0; at < out.size(); at += 65535)
             StoredBlock(w, false, Bytes(out.begin() + at, out.begin() + std::min(out.size(), at + 65535)));
         std::vector<Token> tokens = {Match(258, 16), Match(258, 100), Lit('x'), Match(258, 64), Match(257, 33)};
         /* Input enough behind the first match for the fast loop to take it. */
         for (int i = 0; i < 64; i++)
             tokens.push_back(Lit('a' + i % 26));
         FixedBlock(w, true, tokens);
         Expand(out, tokens);
     },
     true},
    {"two fixed blocks, the second copying from the first",
     [](BitWriter &w, Bytes &out) {
         FixedBlock(w, false, Literals("abc"));
         FixedBlock(w, true, {Match(7, 3), Lit('!')});
         Expand(out, Literals("abc"));
         Expand(out, {Match(7, 3), Lit('!')});
     },
     true},
    {"single distance code of length 1",
     [](BitWriter &w, Bytes &out) {
         std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(5, 2), Lit('c'), Match(12, 2)};
         DynamicCode code = CodeFor(tokens, 286, 2);
         EXPECT_EQ(code.distanceLengths, (std::vector<int>{0, 1}));
         DynamicBlock(w, true, code, tokens);
         Expand(out, tokens);
     },
     true},
    {"HLIT 31 and HDIST 31, the extra symbols coded but unused",
     [](BitWriter &w, Bytes &out) {
         DynamicCode code = CodeFor(Sample, 288, 32, {286, 287}, {30, 31});
         DynamicBlock(w, true, code, Sample);
         Expand(out, Sample);
     },
     true},
    {"HLIT 30 and HDIST 30, the extra symbols coded but unused",
     [](BitWriter &w, Bytes &out) {
         DynamicCode code = CodeFor(Sample, 287, 31, {286}, {30});
         DynamicBlock(w, true, code, Sample);
         Expand(out, Sample);
     },
     true},
    {"16 as the first code-length symbol repeats length 0",
     [](BitWriter &w, Bytes &out) {
         /* Literals 'a' and 'b', end of block, one distance code; the
          * lengths of symbols 0 to 5 go as one repeat of the "previous"
          * length, which is 0 at the start of the list. */
         std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(4, 2)};
         DynamicCode code = CodeFor(tokens, 259, 2);
         ASSERT_EQ(code.literalLengths[0], 0);
         std::vector<CodeLengthSymbol> seq = {{16, 3}};
         for (int i = 6; i < 259; i++)
             seq.push_back({code.literalLengths[i], 0});
         for (int length : code.distanceLengths)
             seq.push_back({length, 0});
         code.codeLengthSymbols = seq;
         DynamicBlock(w, true, code, tokens);
         Expand(out, tokens);
     },
     true},
    {"code-length repeat running from literal into distance lengths",
     [](BitWriter &w, Bytes &out) {
         /* HLIT 1: 258 literal/length lengths, of which only 'A' and the end
          * code are nonzero; one run of 13 zeros covers symbol 257 and the
          * 12 distance lengths. */
         std::vector<int> lit(258, 0), dist(12, 0);
         lit['A'] = 1;
         lit[256] = 1;
         std::vector<CodeLengthSymbol> seq = {{18, 65 - 11}, {1, 0}, {18, 138 - 11},
                                              {18, 52 - 11}, {1, 0}, {18, 13 - 11}};
         DynamicBlock(w, true, DynamicCode{lit, dist, seq}, Literals("AAA"));
         out = {'A', 'A', 'A'};
     },
     true},
    {"HLIT 31 and HDIST 31, the list ended by a repeat of 49 zeros",
     [](BitWriter &w, Bytes &out) {
         /* All 288 + 32 lengths the header can ask for; the wide build
          * writes repeats 16 lengths at a time, so the last one, of 49,
          * writes 15 past the list's 320th length. */
         std::vector<int> lit(288, 0), dist(32, 0);
         lit['A'] = 1;
         lit[256] = 1;
         std::vector<CodeLengthSymbol> seq = {{18, 65 - 11}, {1, 0},  {18, 138 - 11}, {18, 52 - 11},
                                              {1, 0},        {18, 14 - 11}, {18, 49 - 11}};
         DynamicBlock(w, true, DynamicCode{lit, dist, seq}, Literals("AAA"));
         out = {'A', 'A', 'A'};
     },
     true},
    {"literals only, with every distance length 0",
     [](BitWriter &w, Bytes &out) {
         std::vector<Token> tokens = Literals("only literals here");
         DynamicBlock(w, true, CodeFor(tokens, 257, 30), tokens);
         Expand(out, tokens);
     },
     true},
    {"over-subscribed distance code in a block of literals",
     [](BitWriter &w, Bytes &out) {
         std::vector<Token> tokens = Literals("no match");
         DynamicCode code = CodeFor(tokens, 257, 3);
         code.distanceLengths = {1, 1, 1};
         DynamicBlock(w, true, code, tokens);
         Expand(out, tokens);
     },
     true},
    {"stream without a final block, ending at a byte boundary",
     [](BitWriter &w, Bytes &out) {
         StoredBlock(w, false, {'h', 'e', 'l', 'l', 'o'});
         out = {'h', 'e', 'l', 'l', 'o'};
     },
     true},
    {"final block of type 3 after a fixed block",
     [](BitWriter &w, Bytes &out) {
         FixedBlock(w, false, Literals("kept"));
         w.Bits(1, 1);
         w.Bits(3, 2);
         out = {'k', 'e', 'p', 't'};
     },
     true},
    {"match reaching before the entry's first byte reads zeros",
     [](BitWriter &w, Bytes &out) {
         FixedBlock(w, true, {Lit('x'), Match(6, 5), Lit('y')});
         out = {'x', 0, 0, 0, 0, 'x', 0, 'y'};
     },
     true},
    {"match reaching far before the entry's first byte reads zeros",
     [](BitWriter &w, Bytes &out) {
         /* From the start of the window, which the sanitizer's allocator
          * fills with nonzero bytes. */
         FixedBlock(w, true, {Lit('x'), Match(10, 30000)});
         out = {'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
     },
     true},

    /* ---- Damaged: the entry ends, nothing is written ---- */
    {"stored block whose NLEN is not the complement of LEN",
     [](BitWriter &w, Bytes &) {
         w.Bits(1, 1);
         w.Bits(0, 2);
         w.AlignToByte();
         w.Bits(3, 16);
         w.Bits(0xFFFF, 16);
         w.Byte('a');
         w.Byte('b');
         w.Byte('c');
     },
     false},
    {"fixed literal/length symbol 286",
     [](BitWriter &w, Bytes &) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         w.FixedLiteral('a');
         w.FixedLiteral(286);
         w.FixedLiteral(256);
     },
     false},
    {"fixed distance symbol 30",
     [](BitWriter &w, Bytes &) {
         w.Bits(1, 1);
         w.Bits(1, 2);
         w.FixedLiteral('a');
         w.FixedLiteral(257);
         w.FixedDistanceSymbol(30);
         w.FixedLiteral(256);
     },
     false},
    {"HLIT 31: literal/length symbol 287 used",
     [](BitWriter &w, Bytes &) {
         DynamicCode code = CodeFor(Sample, 288, 32, {286, 287}, {30, 31});
         DynamicBlock(w, true, code, Sample, 287);
     },
     false},
    {"HDIST 30: distance symbol 30 used",
     [](BitWriter &w, Bytes &) {
         DynamicCode code = CodeFor(Sample, 287, 31, {286}, {30});
         w.Bits(1, 1);
         w.Bits(2, 2);
         WriteDynamicHeader(w, code.literalLengths, code.distanceLengths);
         WriteSymbol(w, code.literalLengths, 'a');
         WriteSymbol(w, code.literalLengths, LengthSymbol(6).symbol);
         WriteSymbol(w, code.distanceLengths, 30);
         WriteSymbol(w, code.literalLengths, 256);
     },
     false},
    {"the unassigned code of a single distance code",
     [](BitWriter &w, Bytes &) {
         std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(5, 2)};
         DynamicCode code = CodeFor(tokens, 286, 2);
         w.Bits(1, 1);
         w.Bits(2, 2);
         WriteDynamicHeader(w, code.literalLengths, code.distanceLengths);
         WriteSymbol(w, code.literalLengths, 'a');
         WriteSymbol(w, code.literalLengths, 'b');
         WriteSymbol(w, code.literalLengths, LengthSymbol(5).symbol);
         w.Code(1, 1); /* symbol 1 has code 0 */
         WriteSymbol(w, code.literalLengths, 256);
     },
     false},
    {"a match in a block whose distance lengths are all 0",
     [](BitWriter &w, Bytes &) {
         std::vector<Token> tokens = Literals("ab");
         DynamicCode code = CodeFor(tokens, 258, 1, {LengthSymbol(3).symbol});
         w.Bits(1, 1);
         w.Bits(2, 2);
         WriteDynamicHeader(w, code.literalLengths, code.distanceLengths);
         WriteSymbol(w, code.literalLengths, 'a');
         WriteSymbol(w, code.literalLengths, 'b');
         WriteSymbol(w, code.literalLengths, LengthSymbol(3).symbol);
         w.Bits(0, 5);
         WriteSymbol(w, code.literalLengths, 256);
     },
     false},
    {"code-length repeat running past the lengths list",
     [](BitWriter &w, Bytes &) {
         std::vector<int> lit(257, 0), dist(1, 0);
         lit['A'] = 1;
         lit[256] = 1;
         /* 257 + 1 lengths; the last repeat of zeros asks for 3 where only
          * 1 is left. */
         std::vector<CodeLengthSymbol> seq = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 52 - 11}, {1, 0}, {17, 0}};
         DynamicBlock(w, true, DynamicCode{lit, dist, seq}, Literals("AAA"));
     },
     false},
    {"code-length repeat 16 running past the lengths list",
     [](BitWriter &w, Bytes &) {
         std::vector<int> lit(257, 0), dist(2, 0);
         lit['A'] = 1;
         lit[256] = 1;
         std::vector<CodeLengthSymbol> seq = {{18, 65 - 11}, {1, 0}, {18, 138 - 11}, {18, 52 - 11}, {1, 0}, {16, 0}};
         DynamicBlock(w, true, DynamicCode{lit, dist, seq}, Literals("AAA"));
     },
     false},
    {"over-subscribed literal/length code",
     [](BitWriter &w, Bytes &) {
         std::vector<Token> tokens = Literals("abc");
         DynamicCode code = CodeFor(tokens, 257, 1);
         code.literalLengths['z'] = 1;
         w.Bits(1, 1);
         w.Bits(2, 2);
         WriteDynamicHeader(w, code.literalLengths, code.distanceLengths);
         for (int i = 0; i < 8; i++)
             w.Bits(0, 8);
     },
     false},
    {"incomplete literal/length code",
     [](BitWriter &w, Bytes &) {
         std::vector<int> lit(257, 0), dist(1, 0);
         lit['a'] = 2;
         lit['b'] = 2;
         lit[256] = 2;
         DynamicCode code{lit, dist, {}};
         DynamicBlock(w, true, code, Literals("ab"));
     },
     false},
    {"code-length code with every length 0",
     [](BitWriter &w, Bytes &) {
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(0, 5);
         w.Bits(0, 5);
         w.Bits(0, 4);
         w.Bits(0, 12);
         for (int i = 0; i < 8; i++)
             w.Bits(0, 8);
     },
     false},
    {"incomplete code-length code",
     [](BitWriter &w, Bytes &) {
         w.Bits(1, 1);
         w.Bits(2, 2);
         w.Bits(0, 5);
         w.Bits(0, 5);
         w.Bits(0, 4);
         w.Bits(0, 9);
         w.Bits(2, 3); /* symbol 0 alone, length 2 */
         for (int i = 0; i < 80; i++)
             w.Bits(0, 8);
     },
     false},
    {"a damaged block ends the entry: the valid final block after it is not decoded",
     [](BitWriter &w, Bytes &) {
         FixedBlock(w, false, Literals("before"));
         w.Bits(0, 1);
         w.Bits(1, 2);
         w.FixedLiteral(287);
         StoredBlock(w, true, {'a', 'f', 't', 'e', 'r'});
     },
     false},
};

void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class HandMade : public testing::TestWithParam<StreamCase> {};

TEST_P(HandMade, DecodesOrEndsQuietly)
{
    BitWriter w;
    Bytes expected;
    GetParam().make(w, expected);
    Bytes stream = w.Finish();
    InflateRun run = RunInflater(stream);
    EXPECT_LE(run.readEnd, stream.size());
    if (GetParam().decodes) {
        EXPECT_TRUE(run.output == expected) << run.output.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(run.crc, ReferenceCrc(expected));
        EXPECT_EQ(run.remaining, 0);
    } else {
        EXPECT_TRUE(run.output.empty()) << run.output.size() << " bytes written";
    }
}

std::string CaseName(const testing::TestParamInfo<StreamCase> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; p++)
        name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inflate, HandMade, testing::ValuesIn(Cases), CaseName);

/* Near the end of a stream a lookup may ask for more bits than the code it
 * finds: here the distance root is 6 bits wide while the distance code used
 * is 1 bit long, and only the 1-bit end code follows.  Past the end of the
 * data those bits read as ones and go unused; bytes that follow the stream
 * inside the entry may be fetched but must be given back. */
TEST(InflateEntries, LookupsPastTheStreamEndTakeNothingBeyondIt)
{
    for (int lead = 0; lead < 8; lead++) {
        SCOPED_TRACE("literals before the match: " + std::to_string(lead + 1));
        std::vector<Token> tokens(lead + 1, Lit('a'));
        tokens.push_back(Match(3, 1));
        DynamicCode code;
        code.literalLengths.assign(258, 0);
        code.literalLengths[256] = 1;
        code.literalLengths['a'] = 2;
        code.literalLengths[257] = 2;
        code.distanceLengths.assign(6, 0);
        code.distanceLengths[0] = 1;
        code.distanceLengths[5] = 6;
        BitWriter w;
        DynamicBlock(w, true, code, tokens);
        Bytes stream = w.Finish();
        Bytes expected;
        Expand(expected, tokens);

        InflateRun exact = RunInflater(stream);
        EXPECT_TRUE(exact.output == expected);
        EXPECT_EQ(exact.remaining, 0);

        Bytes trailed = stream;
        trailed.insert(trailed.end(), {9, 8, 7, 6});
        InflateRun run = RunInflater(trailed);
        EXPECT_TRUE(run.output == expected);
        EXPECT_EQ(run.remaining, 4);
    }
}

/* The window starts zeroed for each entry: a match reaching before the
 * entry's start never sees the previous entry's output. */
TEST(InflateEntries, EachEntryStartsFromAZeroedWindow)
{
    BitWriter first;
    Bytes firstData(40000, 'A');
    StoredBlock(first, true, firstData);
    ASSERT_TRUE(RunInflater(first.Finish()).output == firstData);

    BitWriter second;
    FixedBlock(second, true, {Lit('x'), Match(4, 30000)});
    InflateRun run = RunInflater(second.Finish());
    EXPECT_TRUE(run.output == (Bytes{'x', 0, 0, 0, 0}));
}

} // namespace
