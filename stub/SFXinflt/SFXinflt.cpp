/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * Compressed bytes come from the source the caller hands over, in runs of
 * up to 32 KiB (take).  Output goes to a window of 32 KiB of history
 * followed by 224 KiB of new output; when the new output fills it, that
 * part goes to the sink and the last 32 KiB slide down to become the
 * history, so that matches, which reach back at most 32 KiB, always find
 * their source before the output in the same buffer and never wrap.  The
 * state and the window are the caller's; nothing here is kept from one
 * stream to the next.
 *
 * Most of the work happens in DecodeFast, which runs while the current run
 * of input holds enough bytes for a whole length/distance pair and the
 * window enough room for a longest match and the literals before it.  It
 * refills the bit buffer a machine word at a time, decodes each symbol with
 * one table load (see HuffmanEntry), writes literals in runs and copies
 * matches a word at a time.  The symbol-at-a-time path (DecodeSlow and the
 * routines around it) handles the rest: the ends of the input runs and of
 * the window, stored blocks, the code descriptions of dynamic blocks, and
 * the end of the data.
 *
 * Damaged data is never reported: the entry's CRC comparison shows it.  What
 * the decoder does when it meets damage is chosen to keep the work bounded
 * and every write inside its buffers:
 *   - any block that cannot be decoded (an invalid code, an unusable code
 *     description, a code-length repeat past the list, a match in a block
 *     without distance codes, a stored block whose NLEN is not the complement
 *     of LEN) ends the stream there: nothing more is decoded and the bytes
 *     not yet handed to the sink are dropped;
 *   - past the end of the source's data the stream reads as one-bits; as
 *     soon as a bit past the end has been used (which a complete stream
 *     never does), the stream ends the same way, before the symbol read from
 *     it is written; data that ends exactly where a block ends simply ends
 *     the stream, as if that block had been the final one;
 *   - the history starts zeroed for each stream, so a match reaching back
 *     before the stream's first byte copies zeros;
 *   - the sink refusing the bytes (a failed write) stops the stream too.
 * All of these set failed, which every loop tests.
 *
 * A stream takes exactly its own bytes: lookups may read ahead of the code
 * they find, and at the end of the stream whole bytes read ahead go back to
 * the source (giveBack), as far as the current run of input reaches. */
#include "SFXinflt.h"

#include <string.h>

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

#ifdef SFX_INFLATE_NAMESPACE
namespace SFX_INFLATE_NAMESPACE {
#endif

typedef InflateBitWord BitWord;

#if defined(__GNUC__)
#define SFX_NOINLINE __attribute__((noinline))
#define SFX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SFX_NOINLINE
#define SFX_ALWAYS_INLINE inline
#endif

/* The hot loop is built for speed even where the rest is built for size
 * (the stub): GCC at -Os leaves its loops unaligned and its branches laid
 * out for size, which costs it about a twentieth of its speed, for about
 * half a kilobyte more of code. */
#if defined(__GNUC__) && !defined(__clang__)
#define SFX_HOT __attribute__((optimize("O2")))
#else
#define SFX_HOT
#endif

enum {
    WordBits = sizeof(BitWord) * 8,
    /* A narrow buffer holds at least 24 bits after a refill: a length code
     * with its extra bits, but not a distance code with its extra bits, nor
     * two literals, without one more refill. */
    NarrowBits = WordBits < 64,
    HistorySize = 32768,
    OutputSpan = 224 * 1024,
    WindowEnd = HistorySize + OutputSpan,
    /* Match copies may write up to 63 bytes past a match's end (see
     * CopyMatch). */
    CopySlack = 64,
    MaxMatch = 258,
    /* The fast loop runs while a pass can neither read past the current run
     * of input (a few refills, each loading a word) nor write past the
     * window (two literals and a match, and the copy's slack). */
    FastInputRoom = 32,
    FastOutputRoom = MaxMatch + 8,
    InputRun = 32768,
    /* 288 + 32 code lengths at most (all that HLIT and HDIST can ask
     * for), and room for the 15 that a repeat may write past its end
     * (see ReadCodeLengths). */
    LengthListSize = 336,
    CodeLengthSymbols = 19,
    MaxCodeBits = 15,
};
static_assert(WindowEnd + CopySlack == InflateWindowSize, "the window as the header gives its size");

/* Base values and extra-bit counts of the length symbols 257 to 285 and the
 * distance symbols 0 to 29 (RFC 1951, 3.2.5).  Length symbols 286 and 287
 * and distance symbols 30 and 31 have no row: the builder makes them
 * invalid. */
static const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                          33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* The order in which a dynamic block sends the code-length code's lengths
 * (RFC 1951, 3.2.7): the likely ones first, so that HCLEN can cut the rest. */
static const uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

static SFX_ALWAYS_INLINE BitWord LoadWord(const uint8_t *p)
{
    BitWord word;
    memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof word == 8 ? (BitWord)__builtin_bswap64(word) : (BitWord)__builtin_bswap32((uint32_t)word);
#endif
    return word;
}

static SFX_ALWAYS_INLINE uint32_t LowBits(uint32_t value, uint32_t n)
{
    return value & ((1u << n) - 1);
}

/* ---- Decoding tables ---- */

/* Copies count entries (a power of two) to where they do not overlap.
 * Built for size, GCC makes every memcpy of a size it does not know a
 * `rep movsb`, whose start costs more than copying a few dozen entries;
 * the 64-bit builds copy those 16 bytes at a time and leave the long
 * copies, where the instruction is fast, to memcpy (measured on x86-64:
 * the tables of a dynamic block built about 3 % faster).  The i686 stub
 * keeps the shorter memcpy throughout. */
static SFX_ALWAYS_INLINE void CopyEntries(HuffmanEntry *to, const HuffmanEntry *from, unsigned count)
{
    if (!NarrowBits && count >= 4 && count < 64) {
        for (unsigned i = 0; i < count; i += 4) {
            uint64_t v[2];
            memcpy(v, from + i, 16);
            memcpy(to + i, v, 16);
        }
        return;
    }
    memcpy(to, from, count * sizeof *to);
}

/* A symbol's entry without its code bits: what it is, its value and its
 * extra bits; WithCodeBits completes it once its code's length is known. */
static SFX_ALWAYS_INLINE HuffmanEntry EntryTemplate(unsigned symbol, unsigned plainCount, const uint16_t *bases,
                                                    const uint8_t *extras, unsigned rowCount)
{
    if (symbol < plainCount)
        return (symbol << 16) | (symbol == 256 ? EntryEndOfBlock : EntryLiteral);
    unsigned row = symbol - plainCount;
    if (row >= rowCount)
        return EntryInvalid;
    return ((HuffmanEntry)bases[row] << 16) | extras[row];
}

/* The code bits go in twice: alone in bits 8-11, and added to the extra
 * bits in the low byte.  An invalid entry stays bare. */
static SFX_ALWAYS_INLINE HuffmanEntry WithCodeBits(HuffmanEntry entry, unsigned codeBits)
{
    return (entry & EntryInvalid) ? entry : entry + codeBits * 0x101;
}

/* The next canonical code of length k, held bit-reversed (its first bit in
 * bit 0, as the tables are indexed): add one at bit k - 1, that is, clear
 * the run of ones from bit k - 1 down and set the highest zero below it.
 * After the last code of a complete code, with no zero left, nothing
 * follows and the code stays as it is. */
static SFX_ALWAYS_INLINE unsigned NextReversedCode(unsigned code, unsigned k)
{
    unsigned zeros = ~code & ((1u << k) - 1);
    if (zeros == 0)
        return code;
#if defined(__GNUC__)
    unsigned bit = 1u << (31 - __builtin_clz(zeros));
#else
    unsigned bit = 1u << (k - 1);
    while (!(zeros & bit))
        bit >>= 1;
#endif
    return (code & (bit - 1)) | bit;
}

static void FillEntries(HuffmanEntry *table, unsigned first, unsigned step, unsigned end, HuffmanEntry entry)
{
    for (unsigned i = first; i < end; i += step)
        table[i] = entry;
}

/* The codes are placed in canonical order (by length, then by symbol), each
 * entry replicated over every index that shares its code bits.  A code
 * longer than the root goes to the sub-table of its first rootBits bits.
 * Canonical codes, read as fractions, only grow, so the codes that share
 * those bits come one after the other, shortest first: a sub-table is
 * opened at the first of them, as wide as the longest, which is found by
 * filling the sub-table's share of the code space with the codes still to
 * place, length by length.
 *
 * Size: the codes of one length are consecutive, so those of length L
 * touch at most count[L] / 2^(L - root) + 2 sub-tables, and a sub-table of
 * 2^(L - root) entries is opened only for a group whose longest code has
 * length L.  Summed over L, the sub-tables hold at most
 * n + 2^(17 - root) entries (HUFFMAN_TABLE_SIZE). */
int BuildHuffmanTable(const uint16_t *lengths, unsigned n, unsigned plainCount, const uint16_t *bases,
                      const uint8_t *extras, unsigned rowCount, HuffmanEntry *table, unsigned capacity,
                      unsigned *rootBits)
{
    /* The symbols are counted and sorted in two halves side by side, each
     * with its own counters: runs of equal lengths, which are common, would
     * otherwise make every step wait for the counter the step before
     * stored. */
    unsigned half = n / 2;
    unsigned countLow[MaxCodeBits + 1], countHigh[MaxCodeBits + 1], count[MaxCodeBits + 1];
    memset(countLow, 0, sizeof countLow);
    memset(countHigh, 0, sizeof countHigh);
    for (unsigned i = 0; i < half; i++) {
        countLow[lengths[i]]++;
        countHigh[lengths[half + i]]++;
    }
    if (n & 1)
        countHigh[lengths[n - 1]]++;
    for (unsigned bits = 0; bits <= MaxCodeBits; bits++)
        count[bits] = countLow[bits] + countHigh[bits];
    unsigned longest = MaxCodeBits;
    while (longest > 0 && count[longest] == 0)
        longest--;
    if (longest == 0) {
        table[0] = EntryInvalid;
        *rootBits = 0;
        return 0;
    }
    /* Kraft check: unassigned ends as the codes left unassigned at the longest
     * length, in units of 2^-longest. */
    int unassigned = 1;
    for (unsigned bits = 1; bits <= longest; bits++) {
        unassigned = 2 * unassigned - (int)count[bits];
        if (unassigned < 0)
            return 2;
    }

    /* The used symbols' entries (without their code bits) by code length,
     * then by symbol: canonical order; the upper half's symbols of each
     * length go after the lower half's.  The unused symbols are stored too,
     * past the used ones, where nothing reads them: a store is cheaper than
     * a branch that guesses wrong.  The entries are made first, in symbol
     * order, where the tests of what a symbol is guess right. */
    HuffmanEntry sorted[2 * 288];
    unsigned nextLow[MaxCodeBits + 1], nextHigh[MaxCodeBits + 1];
    nextLow[0] = nextHigh[0] = 288;
    unsigned start = 0;
    for (unsigned bits = 1; bits <= MaxCodeBits; bits++) {
        nextLow[bits] = start;
        nextHigh[bits] = start + countLow[bits];
        start += count[bits];
    }
    HuffmanEntry templates[288];
    for (unsigned i = 0; i < n; i++)
        templates[i] = EntryTemplate(i, plainCount, bases, extras, rowCount);
    for (unsigned i = 0; i < half; i++) {
        sorted[nextLow[lengths[i]]++] = templates[i];
        sorted[nextHigh[lengths[half + i]]++] = templates[half + i];
    }
    if (n & 1)
        sorted[nextHigh[lengths[n - 1]]++] = templates[n - 1];

    unsigned root = *rootBits < longest ? *rootBits : longest;
    unsigned code = 0;
    unsigned placed = 0;
    /* The root is built up one code length at a time: a table for codes
     * of up to k bits has 2^k entries, each code at the one index that its
     * bit-reversed code gives; going on to k + 1 bits doubles it by copying
     * it once after itself, which repeats every shorter code over the
     * indices that share its bits.  Slots of an incomplete code stay
     * invalid from the first two on. */
    table[0] = EntryInvalid;
    table[1] = EntryInvalid;
    for (unsigned k = 1; k <= root; k++) {
        if (k > 1)
            CopyEntries(table + (1u << (k - 1)), table, 1u << (k - 1));
        /* Counted down in a register: the root's counts are not read
         * again, and one kept in memory made each code wait for the
         * store of the one before. */
        for (unsigned left = count[k]; left > 0; left--) {
            table[code] = WithCodeBits(sorted[placed++], k);
            code = NextReversedCode(code, k);
        }
    }
    unsigned rootSize = 1u << root;
    unsigned used = rootSize;
    unsigned subStart = 0;
    unsigned subBits = 0;
    unsigned prefix = rootSize; /* no sub-table open */
    for (unsigned k = root + 1; k <= longest; k++) {
        for (; count[k] > 0; count[k]--) {
            HuffmanEntry entry = sorted[placed++];
            if ((code & (rootSize - 1)) != prefix) {
                prefix = code & (rootSize - 1);
                subBits = k - root;
                int left = 1 << subBits;
                for (unsigned bits = k; bits < longest; bits++) {
                    left -= (int)count[bits];
                    if (left <= 0)
                        break;
                    left *= 2;
                    subBits++;
                }
                subStart = used;
                used += 1u << subBits;
                if (used > capacity)
                    return 2;
                if (unassigned > 0)
                    FillEntries(table, subStart, 1, used, EntryInvalid);
                table[prefix] = (subStart << 16) | EntrySubTable | (subBits << 8) | root;
            }
            FillEntries(table + subStart, code >> root, 1u << (k - root), 1u << subBits, WithCodeBits(entry, k - root));
            code = NextReversedCode(code, k);
        }
    }
    *rootBits = root;
    /* A single code of length 1 leaves one code free but is accepted as it
     * is: the one distance code that a block may use. */
    return (unassigned > 0 && longest != 1) ? 1 : 0;
}

/* ---- Input ---- */

/* Moves on to the next run of input; false once the data is used up. */
static bool NextInputRun(Inflater *s)
{
    if (s->pastEndBytes > 0)
        return false;
    uint32_t got = 0;
    const uint8_t *run = s->source->take(s->source->context, InputRun, &got);
    if (got == 0)
        return false;
    s->runStart = run;
    s->in = run;
    s->runEnd = run + got;
    return true;
}

/* Past the end of the source's data the stream reads as one-bits, which
 * lie above every real bit held; a lookup may fetch them and leave them
 * unused, but using one means the data was cut short. */
static SFX_NOINLINE void NeedBitsSlowly(Inflater *s, uint32_t n)
{
    while (s->count < n) {
        uint32_t byte = 0xFF;
        if (s->in < s->runEnd || NextInputRun(s))
            byte = *s->in++;
        else
            s->pastEndBytes++;
        s->bits |= (BitWord)byte << s->count;
        s->count += 8;
    }
}

/* Tops the bit buffer up to at least n bits (at most 16).  While the
 * current run of input holds a whole word, which is nearly always, the
 * whole bytes that fit above the bits held come in one load, masked so
 * that the bits above them stay zero; the block headers and code lengths,
 * read here, then cost about one refill per symbol rather than one call
 * per byte. */
static SFX_ALWAYS_INLINE void NeedBits(Inflater *s, uint32_t n)
{
    if (s->count >= n)
        return;
    if ((uint32_t)(s->runEnd - s->in) < sizeof(BitWord)) {
        NeedBitsSlowly(s, n);
        return;
    }
    uint32_t take = (WordBits - 1 - s->count) >> 3;
    s->bits |= (LoadWord(s->in) & (((BitWord)1 << (take * 8)) - 1)) << s->count;
    s->in += take;
    s->count += take * 8;
}

static void DumpBits(Inflater *s, uint32_t n)
{
    s->bits >>= n;
    s->count -= n;
    if (s->count < s->pastEndBytes * 8)
        s->failed = true;
}

static uint32_t ReadBits(Inflater *s, uint32_t n)
{
    NeedBits(s, n);
    uint32_t value = LowBits((uint32_t)s->bits, n);
    DumpBits(s, n);
    return value;
}

/* Puts whole bytes held in the bit buffer but not used back into the
 * current run of input, as far as it reaches back. */
static void UnreadWholeBytes(Inflater *s)
{
    uint32_t spare = s->count >> 3;
    if (spare > (uint32_t)(s->in - s->runStart))
        spare = (uint32_t)(s->in - s->runStart);
    s->in -= spare;
    s->count -= spare * 8;
    s->bits &= ((BitWord)1 << s->count) - 1;
}

/* At the end of the stream: what the decoder read ahead goes back to the
 * source.  Once the data has run out there is nothing to give back. */
static void ReturnUnusedInput(Inflater *s)
{
    if (s->pastEndBytes > 0)
        return;
    UnreadWholeBytes(s);
    s->source->giveBack(s->source->context, (uint32_t)(s->runEnd - s->in));
    s->runEnd = s->in;
}

/* ---- Output window ---- */

/* Hands the new output to the sink and slides the last 32 KiB down as the
 * history; a refused write ends the stream. */
static void FlushWindow(Inflater *s)
{
    if (!s->sink->write(s->sink->context, s->window + HistorySize, s->position - HistorySize)) {
        s->failed = true;
        return;
    }
    memcpy(s->window, s->window + s->position - HistorySize, HistorySize);
    s->position = HistorySize;
}

static void PutByte(Inflater *s, uint32_t byte)
{
    s->window[s->position++] = (uint8_t)byte;
    if (s->position == WindowEnd)
        FlushWindow(s);
}

/* A match, one byte at a time, flushing as the window fills: each byte is
 * read after the one before it is written, so a source that overlaps the
 * destination repeats the last distance bytes. */
static void CopyMatchSlowly(Inflater *s, uint32_t length, uint32_t distance)
{
    while (length-- > 0 && !s->failed)
        PutByte(s, s->window[s->position - distance]);
}

static SFX_ALWAYS_INLINE void Copy8(uint8_t *to, const uint8_t *from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

static SFX_ALWAYS_INLINE void Copy16(uint8_t *to, const uint8_t *from)
{
    uint64_t v[2];
    memcpy(v, from, 16);
    memcpy(to, v, 16);
}

/* Four 16-byte pieces, one after the other: each loads after the one
 * before has stored, so a source 16 to 63 bytes back reads what this copy
 * just wrote. */
static SFX_ALWAYS_INLINE void Copy64(uint8_t *to, const uint8_t *from)
{
    Copy16(to, from);
    Copy16(to + 16, from + 16);
    Copy16(to + 32, from + 32);
    Copy16(to + 48, from + 48);
}

/* Copies a match whose source lies distance bytes before to, in 8- or
 * 16-byte pieces that may run up to 63 bytes past its end (the window has
 * room there, CopySlack, and the bytes past the end are rewritten before
 * they are read).  Most matches are short: their first bytes are copied
 * without a test.  With the wide bit buffer that is 64 bytes, and longer
 * matches go on 64 bytes at a time: fewer tests, whose outcome the match
 * lengths of text leave hard to predict (measured on x86-64: 3 to 9 %
 * faster on text than 32 bytes and then 16 at a time, 1 to 3 % on the
 * other corpora, see bench/README.md).  The narrow buffer's build (the
 * i686 stub) keeps 32 and then 16: the wider copy made its loop a third
 * slower under Wine and 192 bytes longer.  A piece never loads bytes it has
 * not yet written: a distance of 1 repeats one byte, and with another
 * distance below 8 the first eight bytes are laid down one at a time and
 * the rest copies from a whole number of patterns back, at least 8. */
static SFX_ALWAYS_INLINE void CopyMatch(uint8_t *to, uint32_t length, uint32_t distance)
{
    uint8_t *const end = to + length;
    const uint8_t *from = to - distance;
    if (distance >= 16 && !NarrowBits) {
        Copy64(to, from);
        if (length <= 64)
            return;
        to += 64;
        from += 64;
        do {
            Copy64(to, from);
            to += 64;
            from += 64;
        } while (to < end);
        return;
    }
    if (distance >= 16) {
        Copy16(to, from);
        Copy16(to + 16, from + 16);
        if (length <= 32)
            return;
        to += 32;
        from += 32;
        do {
            Copy16(to, from);
            to += 16;
            from += 16;
        } while (to < end);
        return;
    }
    if (distance >= 8) {
        Copy8(to, from);
        Copy8(to + 8, from + 8);
        if (length <= 16)
            return;
        to += 16;
        from += 16;
    } else if (distance == 1) {
        uint64_t v = from[0] * (uint64_t)0x0101010101010101u;
        do {
            memcpy(to, &v, 8);
            to += 8;
        } while (to < end);
        return;
    } else {
        static const uint8_t PatternSpan[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        for (int i = 0; i < 8; i++)
            to[i] = from[i];
        from = to + 8 - PatternSpan[distance];
        to += 8;
    }
    while (to < end) {
        Copy8(to, from);
        to += 8;
        from += 8;
    }
}

/* ---- Block decoder ---- */

/* Looks a code up, taking bytes one at a time as needed; returns its entry
 * with the code bits dumped (not the extra bits), or an invalid entry with
 * nothing dumped. */
static HuffmanEntry DecodeSlow(Inflater *s, const HuffmanEntry *table, uint32_t rootBits)
{
    NeedBits(s, rootBits);
    HuffmanEntry e = table[LowBits((uint32_t)s->bits, rootBits)];
    if (e & EntrySubTable) {
        DumpBits(s, EntryBits(e));
        NeedBits(s, EntryCodeBits(e));
        e = table[EntryValue(e) + LowBits((uint32_t)s->bits, EntryCodeBits(e))];
    }
    if (!(e & EntryInvalid))
        DumpBits(s, EntryCodeBits(e));
    return e;
}

enum FastOutcome { FastStopped, FastEndOfBlock, FastAbandoned };

static bool FastLoopAllowed(Inflater *s)
{
    return s->runEnd - s->in >= FastInputRoom && s->position <= WindowEnd - FastOutputRoom;
}

/* The extra bits of a length or distance entry, from the bit buffer as it
 * was before the entry's bits were dumped: the bits above its code bits.
 * Such an entry has no flag set, so the five bits from bit 8 are its code
 * bits alone, and a 32-bit shift, which uses only five bits of its count
 * anyway, needs no mask. */
static SFX_ALWAYS_INLINE uint32_t ExtraBitsPlain(BitWord before, HuffmanEntry e)
{
    return LowBits((uint32_t)before, EntryBits(e)) >> ((e >> 8) & 31);
}

/* The same with BMI2's instruction that keeps the low n bits, n taken from
 * the low byte of its count register, which is the entry's whole bit
 * count.  From the plain form GCC builds the mask from a -1 it keeps in a
 * register for the whole loop, and the loop, one register short, then
 * kept the word loaded ahead for the next refill on the stack across every
 * match.  Only inlined where the caller is compiled for BMI2 (plain
 * inline: always_inline would be refused in DecodeFastBody, which is not). */
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) static inline uint32_t ExtraBitsBmi2(BitWord before, HuffmanEntry e)
{
    return __builtin_ia32_bzhi_si((uint32_t)before, e) >> ((e >> 8) & 31);
}
#define ExtraBits(before, e) (bmi2 ? ExtraBitsBmi2(before, e) : ExtraBitsPlain(before, e))
#else
#define ExtraBits(before, e) ((void)bmi2, ExtraBitsPlain(before, e))
#endif

/* The hot loop, on local copies of the state, kept out of line so that it
 * has the registers to itself.  The tables are the state's own, with roots
 * of fixed widths, so that their masks are constants.  Both are read
 * through the state's pointer, at fixed offsets from it: GCC then keeps
 * that one register for both, where from a pointer to each table (or one
 * and an offset) it holds two and leaves the output limit to be reloaded
 * from the stack at every pass, which the loop paid for before (1 to 2 %,
 * see bench/README.md).
 *
 * The refill ORs a whole word in above the bits held but counts only the
 * whole bytes that fit (so that a wide buffer holds 56 to 63 bits after
 * it, a narrow one 24 to 31); the bits of the next byte that spill in
 * above the count are that byte's own bits, so the next refill ORs them
 * in again unchanged.  A wide buffer loads the word one refill ahead, as
 * soon as the input position is known, so that the load's latency stays
 * off the chain from one table lookup to the next (a narrow one has no
 * register to spare for it).  With a wide buffer one refill covers a length
 * code, a distance code and their extra bits (at most 48 bits), or three
 * literals; a narrow buffer refills more often.
 *
 * Only the low byte of count is kept exact: a symbol's bits are taken off
 * by subtracting its whole entry, whose low byte is the number of bits it
 * takes (see HuffmanEntry), and the bits above that byte are left to
 * collect borrows, which never reach back into it since a symbol never
 * takes more bits than the buffer holds.  Shifts by count use only its low
 * six bits.  That saves masking the entry at every symbol.
 *
 * On leaving, the whole bytes still unused go back to the run of input and
 * the bits above the count are cleared, so that the slow path sees exactly
 * the bytes used.  bmi2, a constant in each of the two callers, says
 * whether this copy of the loop is the BMI2 variant's. */
static SFX_ALWAYS_INLINE int DecodeFastBody(Inflater *s, bool bmi2)
{
    BitWord bits = s->bits;
    uint32_t count = s->count;
    const uint8_t *in = s->in;
    const uint8_t *const inLimit = s->runEnd - FastInputRoom;
    uint8_t *out = s->window + s->position;
    uint8_t *const outLimit = s->window + (WindowEnd - FastOutputRoom);
    int outcome = FastStopped;

#define REFILL()                                                                                                       \
    do {                                                                                                               \
        bits |= (NarrowBits ? LoadWord(in) : ahead) << (count & (WordBits - 1));                                       \
        in += sizeof(BitWord) - 1 - ((count >> 3) & (sizeof(BitWord) - 1));                                            \
        count |= WordBits - 8;                                                                                         \
        if (!NarrowBits)                                                                                               \
            ahead = LoadWord(in);                                                                                      \
    } while (0)
#define DUMP(e)                                                                                                        \
    do {                                                                                                               \
        HuffmanEntry dumped = (e);                                                                                     \
        bits >>= dumped & (WordBits - 1);                                                                              \
        count -= dumped;                                                                                               \
    } while (0)
/* Dumps a sub-table pointer or a distance code without its extra bits:
 * the code bits alone. */
#define DUMP_CODE(e)                                                                                                   \
    do {                                                                                                               \
        uint32_t dumped = EntryCodeBits(e);                                                                            \
        bits >>= dumped;                                                                                               \
        count -= dumped;                                                                                               \
    } while (0)

#define LOOKUP() s->literalLength[(uint32_t)bits & ((1u << LiteralLengthRootBits) - 1)]

    HuffmanEntry e;
    BitWord ahead;
    if (s->runEnd - in < FastInputRoom || out > outLimit)
        goto leave;
    ahead = LoadWord(in);
    /* Each pass starts with the entry of its first symbol already loaded,
     * so that the load overlaps the work of the pass before. */
    REFILL();
    e = LOOKUP();
    do {
        /* Here the bit buffer holds a full refill's worth. */
        if (e & EntryLiteral) {
            /* Literals come in runs: up to three per refill. */
            DUMP(e);
            *out++ = (uint8_t)EntryValue(e);
            if (NarrowBits)
                REFILL();
            e = LOOKUP();
            if (e & EntryLiteral) {
                DUMP(e);
                *out++ = (uint8_t)EntryValue(e);
                if (NarrowBits)
                    REFILL();
                e = LOOKUP();
                if (NarrowBits || !(e & EntryLiteral)) {
                    REFILL();
                    continue;
                }
                DUMP(e);
                *out++ = (uint8_t)EntryValue(e);
                e = LOOKUP();
                REFILL();
                continue;
            }
            REFILL();
        }
        if (e & EntryUnusual) {
            if (e & EntrySubTable) {
                DUMP(e);
                e = s->literalLength[EntryValue(e) + LowBits((uint32_t)bits, EntryCodeBits(e))];
                if (e & EntryLiteral) {
                    DUMP(e);
                    *out++ = (uint8_t)EntryValue(e);
                    if (NarrowBits)
                        REFILL();
                    e = LOOKUP();
                    REFILL();
                    continue;
                }
            }
            if (e & EntryEndOfBlock) {
                DUMP(e);
                outcome = FastEndOfBlock;
                break;
            }
            if (e & EntryInvalid)
                goto abandon;
        }

        BitWord before = bits;
        DUMP(e);
        uint32_t length = EntryValue(e) + ExtraBits(before, e);
        if (NarrowBits)
            REFILL();
        e = s->distance[(uint32_t)bits & ((1u << DistanceRootBits) - 1)];
        if (e & EntryUnusual) {
            if (!(e & EntrySubTable))
                goto abandon;
            DUMP(e);
            e = s->distance[EntryValue(e) + LowBits((uint32_t)bits, EntryCodeBits(e))];
            if (e & EntryInvalid)
                goto abandon;
        }
        uint32_t distance;
        if (NarrowBits) {
            /* The code and up to 13 extra bits may not both be held. */
            DUMP_CODE(e);
            REFILL();
            uint32_t extra = EntryBits(e) - EntryCodeBits(e);
            distance = EntryValue(e) + LowBits((uint32_t)bits, extra);
            bits >>= extra;
            count -= extra;
        } else {
            before = bits;
            DUMP(e);
            distance = EntryValue(e) + ExtraBits(before, e);
        }
        /* The next symbol's entry first, so that the copy's branches do
         * not hold its load up; and before the refill, which then stays
         * off the chain from this lookup to the last.  Right after a
         * refill every bit of the buffer is the stream's (see above), and
         * the root's 11 are still there: a wide buffer has taken at most
         * 48 of its 64 bits since its refill, a narrow one at most 13 extra
         * bits of its 32. */
        e = LOOKUP();
        REFILL();
        CopyMatch(out, length, distance);
        out += length;
    } while (in <= inLimit && out <= outLimit);
    goto leave;

abandon:
    outcome = FastAbandoned;
    s->failed = true;

leave:
#undef REFILL
#undef DUMP
#undef DUMP_CODE
#undef LOOKUP
    s->bits = bits;
    s->count = count & 0xFF;
    s->in = in;
    s->position = (uint32_t)(out - s->window);
    UnreadWholeBytes(s);
    return outcome;
}

static SFX_NOINLINE SFX_HOT int DecodeFastPlain(Inflater *s)
{
    return DecodeFastBody(s, false);
}

/* On x86-64 processors with BMI2 the same loop, compiled to use its
 * shifts by any register and its instruction that keeps the low n bits:
 * the loop is mostly such shifts and masks.  Chosen once per stream, with
 * CPUID (leaf 7, EBX bit 8).  It starts on a 64-byte boundary, so that its
 * speed does not depend on where the linker happens to put it: the same
 * code at three starts 16 bytes apart ran 2 to 3 % apart on text. */
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("bmi,bmi2"), aligned(64))) static SFX_NOINLINE SFX_HOT int DecodeFastBmi2(Inflater *s)
{
    return DecodeFastBody(s, true);
}

static bool ProcessorHasBmi2()
{
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 8)) != 0;
}
#endif

static int DecodeFast(Inflater *s)
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (s->useBmi2)
        return DecodeFastBmi2(s);
#endif
    return DecodeFastPlain(s);
}

/* Decodes literal/length and distance codes, with the tables of the
 * current block, up to the end-of-block code.  The fast loop takes every
 * stretch it can; near the end of a run of input or of the window, symbols
 * are decoded one at a time. */
static void InflateCodes(Inflater *s)
{
    while (!s->failed) {
        if (FastLoopAllowed(s)) {
            if (DecodeFast(s) != FastStopped)
                return;
            continue;
        }
        HuffmanEntry e = DecodeSlow(s, s->literalLength, LiteralLengthRootBits);
        if (s->failed || (e & EntryInvalid)) {
            s->failed = true;
            return;
        }
        if (e & EntryLiteral) {
            PutByte(s, EntryValue(e));
            continue;
        }
        if (e & EntryEndOfBlock)
            return;
        uint32_t length = EntryValue(e) + ReadBits(s, EntryBits(e) - EntryCodeBits(e));
        e = DecodeSlow(s, s->distance, DistanceRootBits);
        if (e & EntryInvalid) {
            s->failed = true;
            return;
        }
        uint32_t distance = EntryValue(e) + ReadBits(s, EntryBits(e) - EntryCodeBits(e));
        if (s->failed)
            return;
        CopyMatchSlowly(s, length, distance);
    }
}

/* A stored block: whole bytes still in the bit buffer first, then straight
 * from the input into the window, as much as both allow at a time. */
static void InflateStored(Inflater *s)
{
    DumpBits(s, s->count & 7);
    uint32_t length = ReadBits(s, 16);
    uint32_t complement = ReadBits(s, 16);
    if (s->failed)
        return;
    if ((length ^ 0xFFFF) != complement) {
        s->failed = true;
        return;
    }
    while (length > 0 && s->count >= 8) {
        uint32_t byte = (uint32_t)s->bits & 0xFF;
        DumpBits(s, 8);
        if (s->failed)
            return;
        PutByte(s, byte);
        length--;
    }
    while (length > 0 && !s->failed) {
        uint32_t n = (uint32_t)(s->runEnd - s->in);
        if (n == 0) {
            /* Takes the next run of input, or finds the end of the data. */
            uint32_t byte = ReadBits(s, 8);
            if (s->failed)
                return;
            PutByte(s, byte);
            length--;
            continue;
        }
        if (n > length)
            n = length;
        if (n > WindowEnd - s->position)
            n = WindowEnd - s->position;
        memcpy(s->window + s->position, s->in, n);
        s->in += n;
        s->position += n;
        length -= n;
        if (s->position == WindowEnd)
            FlushWindow(s);
    }
}

/* The tables are used with roots of fixed widths; a code whose longest
 * code is shorter gets a root only that wide, and so no sub-tables: its
 * entries are repeated up to the full width. */
static void WidenRoot(HuffmanEntry *table, unsigned built, unsigned wanted)
{
    for (unsigned size = 1u << built; size < (1u << wanted); size *= 2)
        CopyEntries(table + size, table, size);
}

/* The fixed codes (RFC 1951, 3.2.6), built into the block tables unless
 * they already hold them. */
static void InflateFixed(Inflater *s)
{
    if (!s->tablesHoldFixed) {
        uint16_t lengths[288];
        for (unsigned i = 0; i < 288; i++)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        unsigned bits = LiteralLengthRootBits;
        BuildHuffmanTable(lengths, 288, 257, LengthBase, LengthExtra, 29, s->literalLength, LiteralLengthTableSize,
                          &bits);
        WidenRoot(s->literalLength, bits, LiteralLengthRootBits);
        /* Incomplete (30 of 32 codes): the two left over decode as invalid. */
        for (unsigned i = 0; i < 30; i++)
            lengths[i] = 5;
        bits = DistanceRootBits;
        BuildHuffmanTable(lengths, 30, 0, DistanceBase, DistanceExtra, 30, s->distance, DistanceTableSize, &bits);
        WidenRoot(s->distance, bits, DistanceRootBits);
        s->tablesHoldFixed = true;
    }
    InflateCodes(s);
}

/* Reads total code lengths, run-length coded with the code-length code,
 * whose table has a root of CodeLengthRootBits; false when a symbol is
 * invalid, a repeat would run past the list, or a bit past the end of the
 * data was used.  A top-up covers at least one code and its extra bits
 * (7 + 7); the symbols it covers are read from a copy of the bit buffer
 * held in registers (four of them with a wide buffer, one or two with a
 * narrow one): through the state, every symbol waited for the store of the
 * one before, since the top-up's slow path, a call, kept the buffer in
 * memory.  Once a bit past the end is used, the count stays below the
 * number of one-bits taken in (later top-ups add to both alike), so one
 * test at the end finds it. */
static bool ReadCodeLengths(Inflater *s, uint16_t *lengths, uint32_t total)
{
    /* Symbols 16, 17 and 18: their extra bits and the repeat count at 0. */
    static const uint8_t RepeatExtra[3] = {2, 3, 7};
    static const uint8_t RepeatBase[3] = {3, 3, 11};
    uint32_t filled = 0;
    uint32_t previous = 0;
    while (filled < total) {
        NeedBits(s, CodeLengthRootBits + 7);
        BitWord bits = s->bits;
        uint32_t count = s->count;
        do {
            HuffmanEntry e = s->codeLength[LowBits((uint32_t)bits, CodeLengthRootBits)];
            if (e & EntryInvalid)
                return false;
            uint32_t symbol = EntryValue(e);
            uint32_t used = EntryCodeBits(e);
            if (symbol < 16) {
                lengths[filled++] = (uint16_t)symbol;
                previous = symbol;
            } else {
                uint32_t row = symbol - 16;
                uint32_t repeat = RepeatBase[row] + LowBits((uint32_t)(bits >> used), RepeatExtra[row]);
                used += RepeatExtra[row];
                if (symbol != 16)
                    previous = 0;
                if (repeat > total - filled)
                    return false;
                if (!NarrowBits) {
                    /* 16 lengths at a time, up to 15 past the repeat's end
                     * (the list has room there, and the next symbols write
                     * over them): most repeats then take one pass, whose
                     * end the branch predicts, where one length at a time
                     * ended each repeat with a branch that guessed wrong. */
                    uint64_t four = previous * (uint64_t)0x0001000100010001u;
                    uint16_t *to = lengths + filled;
                    filled += repeat;
                    do {
                        memcpy(to, &four, 8);
                        memcpy(to + 4, &four, 8);
                        memcpy(to + 8, &four, 8);
                        memcpy(to + 12, &four, 8);
                        to += 16;
                    } while (to < lengths + filled);
                } else {
                    while (repeat-- > 0)
                        lengths[filled++] = (uint16_t)previous;
                }
            }
            bits >>= used;
            count -= used;
        } while (count >= CodeLengthRootBits + 7 && filled < total);
        s->bits = bits;
        s->count = count;
    }
    return s->count >= s->pastEndBytes * 8;
}

static void InflateDynamic(Inflater *s)
{
    uint16_t lengths[LengthListSize];
    uint32_t lengthCount = ReadBits(s, 5) + 257;
    uint32_t distanceCount = ReadBits(s, 5) + 1;
    uint32_t codeLengthCount = ReadBits(s, 4) + 4;
    for (uint32_t i = 0; i < CodeLengthSymbols; i++)
        lengths[CodeLengthOrder[i]] = i < codeLengthCount ? (uint16_t)ReadBits(s, 3) : 0;
    if (s->failed)
        return;

    unsigned rootBits = CodeLengthRootBits;
    int result = BuildHuffmanTable(lengths, CodeLengthSymbols, CodeLengthSymbols, 0, 0, 0, s->codeLength,
                                   CodeLengthTableSize, &rootBits);
    if (result != 0 || rootBits == 0) {
        s->failed = true;
        return;
    }
    WidenRoot(s->codeLength, rootBits, CodeLengthRootBits);
    if (!ReadCodeLengths(s, lengths, lengthCount + distanceCount)) {
        s->failed = true;
        return;
    }

    s->tablesHoldFixed = false;
    unsigned lengthBits = LiteralLengthRootBits;
    result = BuildHuffmanTable(lengths, lengthCount, 257, LengthBase, LengthExtra, 29, s->literalLength,
                               LiteralLengthTableSize, &lengthBits);
    if (result != 0 || lengthBits == 0) {
        s->failed = true;
        return;
    }
    WidenRoot(s->literalLength, lengthBits, LiteralLengthRootBits);
    /* An incomplete distance code is accepted, and one with no code at all
     * serves a block of literals only; an over-subscribed one leaves the
     * block without distances: its table is one invalid entry, which any
     * match then meets. */
    unsigned distanceBits = DistanceRootBits;
    result = BuildHuffmanTable(lengths + lengthCount, distanceCount, 0, DistanceBase, DistanceExtra, 30, s->distance,
                               DistanceTableSize, &distanceBits);
    if (result == 2) {
        s->distance[0] = EntryInvalid;
        distanceBits = 0;
    }
    WidenRoot(s->distance, distanceBits, DistanceRootBits);
    InflateCodes(s);
}

/* last: 1 after the final block, 2 when the data ended before another
 * block's header. */
static void InflateBlock(Inflater *s, uint32_t *last)
{
    NeedBits(s, 3);
    if (s->pastEndBytes > 0 && s->count <= s->pastEndBytes * 8) {
        /* Nothing real is left: the data ended at this block boundary. */
        *last = 2;
        return;
    }
    *last = ReadBits(s, 1);
    uint32_t type = ReadBits(s, 2);
    if (s->failed)
        return;
    if (type == 0)
        InflateStored(s);
    else if (type == 1)
        InflateFixed(s);
    else if (type == 2)
        InflateDynamic(s);
    /* Type 3 holds nothing; the next header follows at once. */
}

void Inflate(Inflater *s, uint8_t *window, const InflateSource *source, const InflateSink *sink)
{
    s->bits = 0;
    s->count = 0;
    s->pastEndBytes = 0;
    s->failed = false;
    s->runStart = s->in = s->runEnd = 0;
    s->tablesHoldFixed = false;
    s->useBmi2 = false;
#if defined(__GNUC__) && defined(__x86_64__)
    s->useBmi2 = ProcessorHasBmi2();
#endif
    s->source = source;
    s->sink = sink;
    s->window = window;
    /* Zeroed, so that a match reaching before the stream's first byte reads
     * zeros rather than what the memory held before. */
    memset(window, 0, HistorySize);
    s->position = HistorySize;

    uint32_t last = 0;
    do
        InflateBlock(s, &last);
    while (!last && !s->failed);
    if (!s->failed) {
        ReturnUnusedInput(s);
        if (s->position > HistorySize)
            sink->write(sink->context, window + HistorySize, s->position - HistorySize);
    }
    /* Whole bytes still held are ones the stream did not use: whatever
     * could not go back to the source lies behind its end. */
    s->endedExactly = !s->failed && last == 1 && s->count - s->pastEndBytes * 8 < 8;
}

#ifdef SFX_INFLATE_NAMESPACE
} // namespace SFX_INFLATE_NAMESPACE
#endif
