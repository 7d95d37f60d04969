/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * Compressed bytes come only from the byte source of SFXstream (TakeInput),
 * a chunk at a time: one byte at a time through NextByte when a field needs
 * them, or, in the hot loop, eight at a time straight out of the chunk while
 * at least eight of its bytes are unread.  The source never hands out more
 * than the entry's data, so neither way can read past it.  Output goes to
 * a 32 KiB OutputWindow that is both the history that matches copy from and
 * the output buffer: it is handed to WriteOutput each time it fills, and once
 * more, partly filled, at the end.
 *
 * Codes are decoded with multi-level tables: a first-level table indexed by
 * the next few bits of the stream, whose entries either decode a symbol or
 * point to a sub-table for the following bits.  Each entry is replicated
 * over every index that shares its code bits, so decoding never searches.
 *
 * Damaged data is never reported: the entry's CRC comparison shows it.  What
 * the decoder does when it meets damage is chosen to keep the work bounded
 * and every write inside its buffers:
 *   - any block that cannot be decoded (an invalid code, an unusable code
 *     description, a code-length repeat past the list, a match in a block
 *     without distance codes, a stored block whose NLEN is not the complement
 *     of LEN) ends the entry there: nothing more is decoded and the bytes
 *     still in the window are dropped, not written;
 *   - past the end of the entry's data the stream reads as one-bits; as soon
 *     as a bit past the end has been used (which a complete stream never
 *     does), the entry ends the same way, before the symbol read from it
 *     is written; data that ends exactly where a block ends simply ends the
 *     entry, as if that block had been the final one;
 *   - the window starts zeroed for each entry, so a match reaching back
 *     before the entry's first byte copies zeros.
 * All of these set Failed, which every loop tests. */
#include "SFXinflt.h"

#include <stdlib.h>
#include <string.h>

#include "../archive/SFXstream.h"
#include "../support/SFXmem.h"

enum {
    WindowSize = 32768,
    WindowMask = WindowSize - 1,
    /* Both buffers carry two spare bytes past the 32 KiB they use. */
    BufferAllocation = WindowSize + 2,
    MaxMatch = 258,
    LengthListSize = 321,
    CodeLengthSymbols = 19,
    MaxCodeBits = 16,
    /* The hot loop refills with one 8-byte load. */
    FastInputBytes = 8
};

/* Base values and extra-bit counts of the length symbols 257 to 285 and the
 * distance symbols 0 to 29 (RFC 1951, 3.2.5).  Length symbols 286 and 287
 * exist in the fixed code but mean nothing: their 99 makes their table
 * entries invalid.  Distance symbols 30 and 31 have no row; the builder marks
 * them invalid. */
static const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                        3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                          33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* BitMask[n] keeps the low n bits. */
static const uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                     0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
/* The order in which a dynamic block sends the code-length code's lengths
 * (RFC 1951, 3.2.7): the likely ones first, so that HCLEN can cut the rest. */
static const uint8_t CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

/* The BitBuffer: the next unread bit of the stream is bit 0 of Accumulator;
 * later bytes lie above it.  Only whole bytes enter it. */
static uint64_t Accumulator;
static uint32_t BitCount;
/* Bytes of one-bits that stood in for data past the end of the entry. */
static uint32_t PastEndBytes;
static bool Failed;

static uint8_t *OutputWindow;
static uint32_t WindowPosition;

/* The chunk last taken from the byte source: InputCount bytes at
 * InputBuffer, InputPosition of them used. */
static const uint8_t *InputBuffer;
static uint32_t InputPosition;
static uint32_t InputCount;

/* The fixed codes' tables, built at most once per entry. */
struct FixedTableCache {
    HuffmanEntry *lengthRoot;
    HuffmanEntry *lengthChain;
    HuffmanEntry *distanceRoot;
    HuffmanEntry *distanceChain;
    unsigned lengthWidth;
    unsigned distanceWidth;
};
static FixedTableCache FixedTables;

/* ---- Bit buffer ---- */

/* The next byte of the entry's data, or -1 once it is used up. */
static int RefillInput()
{
    InputBuffer = TakeInput(WindowSize, &InputCount);
    InputPosition = 0;
    if (InputCount == 0)
        return -1;
    return InputBuffer[InputPosition++];
}

static inline int NextByte()
{
    if (InputPosition < InputCount)
        return InputBuffer[InputPosition++];
    return RefillInput();
}

/* Past the end of the entry's data the stream reads as one-bits, which
 * lie above every real bit held; a lookup may fetch them and leave them
 * unused, but using one means the data was cut short. */
static void NeedBits(uint32_t n)
{
    while (BitCount < n) {
        int b = NextByte();
        if (b < 0) {
            b = 0xFF;
            PastEndBytes++;
        }
        Accumulator |= (uint64_t)b << BitCount;
        BitCount += 8;
    }
}

static void DumpBits(uint32_t n)
{
    Accumulator >>= n;
    BitCount -= n;
    if (BitCount < PastEndBytes * 8)
        Failed = true;
}

static uint32_t ReadBits(uint32_t n)
{
    NeedBits(n);
    uint32_t value = (uint32_t)Accumulator & BitMask[n];
    DumpBits(n);
    return value;
}

/* Gives whole unused bytes held in the accumulator back to the chunk, so
 * that the decoder has taken exactly the bytes it used.  Only bytes of the
 * current chunk can go back, and none once the data has run out. */
static void ReturnUnusedBytes()
{
    if (PastEndBytes > 0)
        return;
    uint32_t spare = BitCount >> 3;
    if (spare > InputPosition)
        spare = InputPosition;
    InputPosition -= spare;
    BitCount -= spare * 8;
    Accumulator &= ((uint64_t)1 << BitCount) - 1;
}

/* ---- Decoding tables ---- */

/* Records the entry for one code in the table that resolves its last bits:
 * every index whose low bits are the code's bits at that level. */
static void FillCode(HuffmanEntry *table, unsigned tableBits, unsigned code, unsigned step, HuffmanEntry entry)
{
    for (unsigned index = code; index < (1u << tableBits); index += step)
        table[index] = entry;
}

static HuffmanEntry MakeSymbolEntry(unsigned symbol, unsigned plainCount, const uint16_t *bases, const uint8_t *extras,
                                    unsigned rowCount)
{
    HuffmanEntry entry = {OperationInvalid, 0, 0, 0};
    if (symbol < plainCount) {
        entry.operation = symbol == 256 ? OperationEndOfBlock : OperationLiteral;
        entry.value = (uint16_t)symbol;
    } else if (symbol - plainCount < rowCount) {
        entry.operation = extras[symbol - plainCount];
        entry.value = bases[symbol - plainCount];
    }
    return entry;
}

/* The state of one table build.  The codes are generated in canonical
 * order, each held bit-reversed (its first bit in bit 0, as the tables are
 * indexed).  The open tables form a stack: level h resolves the code bits
 * from resolved[h] on, width[h] of them, for the codes whose lower bits are
 * prefix[h]. */
struct TableBuild {
    unsigned count[MaxCodeBits + 1]; /* codes per length, dummies included */
    unsigned longest;
    unsigned rootBits; /* the root width asked for, bounded */
    unsigned endOfBlockBits;
    HuffmanEntry **chain;
    HuffmanEntry *table[MaxCodeBits];
    unsigned width[MaxCodeBits];
    unsigned resolved[MaxCodeBits];
    unsigned prefix[MaxCodeBits];
    int h;
    unsigned w;        /* bits resolved by the tables above the current one */
    unsigned topWidth; /* width of the current table (0 before the root) */
};

/* The width of a new table at bit w for a code of length k, with left codes
 * of that length still to place (this one included): what this code needs,
 * widened while the codes of the next lengths would fill the wider table
 * anyway, up to the root width.  A literal/length table stops where the
 * end-of-block code ends, so that looking that code up never asks for bits
 * past the block. */
static unsigned NewTableWidth(const TableBuild &b, unsigned k, unsigned left)
{
    unsigned w = b.w + b.topWidth;
    unsigned limit = b.longest - w < b.rootBits ? b.longest - w : b.rootBits;
    unsigned j = k - w;
    unsigned room = 1u << j;
    if (room > left) {
        room -= left;
        for (j++; j < limit; j++) {
            room <<= 1;
            if (b.count[w + j] >= room)
                break;
            room -= b.count[w + j];
        }
        if (j > limit)
            j = limit;
    }
    if (w + j > b.endOfBlockBits && w < b.endOfBlockBits)
        j = b.endOfBlockBits - w;
    return j;
}

/* Allocates a table of 2^bits entries behind its header, chains it, and
 * links it from its parent; false when there is no memory for it. */
static bool OpenTable(TableBuild &b, unsigned bits, unsigned code)
{
    HuffmanEntry *block = (HuffmanEntry *)AllocateChecked((uint32_t)((((size_t)1 << bits) + 1) * sizeof(HuffmanEntry)));
    if (block == 0)
        return false;
    b.w += b.topWidth;
    b.h++;
    block[0].operation = 0;
    block[0].bitCount = 0;
    block[0].value = 0;
    block[0].link = *b.chain;
    *b.chain = block + 1;
    b.table[b.h] = block + 1;
    b.width[b.h] = bits;
    b.resolved[b.h] = b.w;
    b.prefix[b.h] = code & ((1u << b.w) - 1);
    b.topWidth = bits;
    if (b.h > 0) {
        HuffmanEntry pointer = {(uint8_t)(OperationLiteral + bits), (uint8_t)b.width[b.h - 1], 0, block + 1};
        b.table[b.h - 1][b.prefix[b.h] >> b.resolved[b.h - 1]] = pointer;
    }
    return true;
}

/* Pops the tables whose codes have all been placed. */
static void CloseFinishedTables(TableBuild &b, unsigned code)
{
    while (b.h > 0 && (code & ((1u << b.w) - 1)) != b.prefix[b.h]) {
        b.h--;
        b.w = b.resolved[b.h];
        b.topWidth = b.width[b.h];
    }
}

/* The next canonical code of length k, bit-reversed: add one at bit k - 1. */
static unsigned NextReversedCode(unsigned code, unsigned k)
{
    unsigned bit = 1u << (k - 1);
    while (code & bit) {
        code ^= bit;
        bit >>= 1;
    }
    return code | bit;
}

/* Kraft check: the codes left free at the longest length (0 or more), or
 * -1 when the lengths are over-subscribed. */
static int FreeCodes(const unsigned *count, unsigned shortest, unsigned longest)
{
    int available = 1 << shortest;
    for (unsigned bits = shortest; bits < longest; bits++) {
        available -= (int)count[bits];
        if (available < 0)
            return -1;
        available <<= 1;
    }
    available -= (int)count[longest];
    return available < 0 ? -1 : available;
}

int BuildHuffmanTable(const uint16_t *lengths, unsigned n, unsigned plainCount, const uint16_t *bases,
                      const uint8_t *extras, unsigned rowCount, HuffmanEntry **root, HuffmanEntry **chain,
                      unsigned *lookup)
{
    TableBuild b;
    memset(b.count, 0, sizeof b.count);
    for (unsigned i = 0; i < n; i++)
        b.count[lengths[i]]++;
    if (b.count[0] == n) {
        *root = 0;
        *lookup = 0;
        return 0;
    }
    unsigned shortest = 1;
    while (b.count[shortest] == 0)
        shortest++;
    b.longest = MaxCodeBits;
    while (b.count[b.longest] == 0)
        b.longest--;
    b.rootBits = *lookup < shortest ? shortest : *lookup > b.longest ? b.longest : *lookup;
    b.endOfBlockBits = n > 256 ? (unsigned)lengths[256] : (unsigned)MaxCodeBits;
    int unused = FreeCodes(b.count, shortest, b.longest);
    if (unused < 0)
        return 2;

    /* The used symbols by code length, then by symbol: canonical order. */
    uint16_t sorted[288];
    unsigned next[MaxCodeBits + 1];
    next[shortest] = 0;
    for (unsigned bits = shortest; bits < b.longest; bits++)
        next[bits + 1] = next[bits] + b.count[bits];
    for (unsigned i = 0; i < n; i++)
        if (lengths[i] != 0)
            sorted[next[lengths[i]]++] = (uint16_t)i;
    unsigned realCodes = n - b.count[0];
    /* The codes left free become dummy codes after the real ones, decoding
     * as invalid, so that every table index is filled. */
    b.count[b.longest] += (unsigned)unused;

    b.chain = chain;
    b.h = -1;
    b.w = 0;
    b.topWidth = 0;
    unsigned code = 0;
    unsigned placed = 0;
    for (unsigned k = shortest; k <= b.longest; k++) {
        for (unsigned left = b.count[k]; left > 0; left--) {
            while (k > b.w + b.topWidth)
                if (!OpenTable(b, NewTableWidth(b, k, left), code)) {
                    *root = 0; /* the tables made so far stay on the chain */
                    return 2;
                }
            HuffmanEntry entry = {OperationInvalid, 0, 0, 0};
            if (placed < realCodes)
                entry = MakeSymbolEntry(sorted[placed++], plainCount, bases, extras, rowCount);
            entry.bitCount = (uint8_t)(k - b.w);
            FillCode(b.table[b.h], b.width[b.h], code >> b.w, 1u << (k - b.w), entry);
            code = NextReversedCode(code, k);
            CloseFinishedTables(b, code);
        }
    }

    *root = b.table[0];
    *lookup = b.width[0];
    /* A single code of length 1 leaves one code free but is accepted as it
     * is: the one distance code that a block may use. */
    return (unused > 0 && b.longest != 1) ? 1 : 0;
}

void FreeHuffmanTable(HuffmanEntry *head)
{
    while (head != 0) {
        HuffmanEntry *block = head - 1;
        head = block->link;
        ReleaseChecked(block);
    }
}

/* ---- Output window ---- */

/* The sink says when the entry must stop (a failed write, or more output
 * than the entry declares): decoding ends there like on damaged data. */
static void FlushWindow()
{
    if (!WriteOutput(OutputWindow, WindowPosition))
        Failed = true;
    WindowPosition = 0;
}

static void PutByte(uint32_t byte)
{
    OutputWindow[WindowPosition++] = (uint8_t)byte;
    if (WindowPosition == WindowSize)
        FlushWindow();
}

/* Copies a match of any distance, wrapping around the window and flushing
 * it as it fills.  The source is taken in chunks that neither the source nor
 * the destination wrap inside; a chunk whose source overlaps its destination
 * from below goes byte by byte, so that it repeats the last distance bytes. */
static void CopyMatch(uint32_t length, uint32_t distance)
{
    uint32_t from = (WindowPosition - distance) & WindowMask;
    while (length > 0) {
        uint32_t to = WindowPosition;
        uint32_t chunk = WindowSize - (from > to ? from : to);
        if (chunk > length)
            chunk = length;
        uint8_t *window = OutputWindow;
        if (from + chunk <= to)
            memcpy(window + to, window + from, chunk);
        else if (from > to)
            memmove(window + to, window + from, chunk);
        else if (from < to)
            for (uint32_t i = 0; i < chunk; i++)
                window[to + i] = window[from + i];
        /* from == to: a distance of 32 KiB; the bytes are already there. */
        from = (from + chunk) & WindowMask;
        WindowPosition = to + chunk;
        length -= chunk;
        if (WindowPosition == WindowSize)
            FlushWindow();
    }
}

static uint64_t LoadLittle64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

static void Copy8(uint8_t *to, const uint8_t *from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

static void Copy4(uint8_t *to, const uint8_t *from)
{
    uint32_t v;
    memcpy(&v, from, 4);
    memcpy(to, &v, 4);
}

/* Copies length bytes (3 to 258) in 8-byte pieces, the last one
 * overlapping the one before so as to end exactly at the end: nothing is
 * written past to + length, where the window still holds the previous
 * 32 KiB that later matches may read.  Correct when source and destination
 * do not overlap, or when the source starts 8 or more bytes before the
 * destination: then every load reads bytes that are already final. */
static inline void CopyPieces(uint8_t *to, const uint8_t *from, uint32_t length)
{
    if (length >= 8) {
        uint8_t *end = to + length;
        const uint8_t *fromEnd = from + length;
        do {
            Copy8(to, from);
            to += 8;
            from += 8;
        } while (to + 8 <= end);
        if (to != end)
            Copy8(end - 8, fromEnd - 8);
    } else if (length >= 4) {
        Copy4(to + length - 4, from + length - 4);
        Copy4(to, from);
    } else {
        for (uint32_t i = 0; i < length; i++)
            to[i] = from[i];
    }
}

/* Copies a match whose source lies in the window before to.  A distance
 * below 8 repeats a pattern of that many bytes: its first period of eight
 * or more bytes (a whole number of patterns) is laid down byte by byte, and
 * the rest copies from one period back, in pieces. */
static inline void CopyBackReference(uint8_t *to, uint32_t length, uint32_t distance)
{
    const uint8_t *from = to - distance;
    if (distance < 8) {
        uint32_t period = distance;
        while (period < 8)
            period += distance;
        uint32_t head = period < length ? period : length;
        for (uint32_t i = 0; i < head; i++)
            to[i] = from[i];
        if (head == length)
            return;
        from = to;
        to += head;
        length -= head;
    }
    CopyPieces(to, from, length);
}

/* ---- Block decoder ---- */

/* Looks a code up bit by bit as needed; returns the entry that ends it, with
 * its bits dumped, or an invalid entry with nothing dumped. */
static const HuffmanEntry *DecodeSlow(const HuffmanEntry *table, uint32_t width)
{
    NeedBits(width);
    const HuffmanEntry *entry = table + ((uint32_t)Accumulator & BitMask[width]);
    while (entry->operation > OperationLiteral) {
        if (entry->operation == OperationInvalid)
            return entry;
        DumpBits(entry->bitCount);
        uint32_t bits = entry->operation - OperationLiteral;
        NeedBits(bits);
        entry = entry->link + ((uint32_t)Accumulator & BitMask[bits]);
    }
    DumpBits(entry->bitCount);
    return entry;
}

enum FastOutcome { FastStopped, FastEndOfBlock, FastAbandoned };

/* The low n bits (n at most 16), computed rather than looked up in BitMask:
 * on the hot path a load would add its latency to every symbol. */
static inline uint32_t LowBits(uint64_t bits, uint32_t n)
{
    return (uint32_t)bits & ((1u << n) - 1);
}

static bool FastLoopAllowed()
{
    return InputCount - InputPosition >= FastInputBytes && WindowPosition <= WindowSize - MaxMatch;
}

#if defined(__GNUC__)
#define SFX_NOINLINE __attribute__((noinline))
#else
#define SFX_NOINLINE
#endif

/* The hot loop: decodes while at least eight unread bytes remain in the
 * InputBuffer and a longest match fits in the window without a flush.  It
 * works on local copies of the bit buffer, widened to 64 bits, and is kept
 * out of line so that it has the registers to itself.  A refill before each
 * symbol brings the bits held to 56 or more, enough for the longest
 * length-and-distance pair (15 + 5 + 15 + 13 bits).
 *
 * The refill ORs eight bytes in above the bits held but counts only the
 * whole bytes that fit; the bits of the next byte that spill in above the
 * count are that byte's own bits, so the next refill ORs them again
 * unchanged.  On leaving, the whole bytes still unused go back to the
 * InputBuffer, so the slow path and the end of the entry see exactly the
 * bytes used. */
static SFX_NOINLINE int DecodeFast(const HuffmanEntry *lengthRoot, const HuffmanEntry *distanceRoot,
                                   uint32_t lengthWidth, uint32_t distanceWidth)
{
    const uint8_t *const inputStart = InputBuffer + InputPosition;
    const uint8_t *const inputLimit = InputBuffer + InputCount - FastInputBytes;
    const uint8_t *in = inputStart;
    uint64_t bits = Accumulator;
    uint32_t count = BitCount;
    uint8_t *const window = OutputWindow;
    uint8_t *const outLimit = window + (WindowSize - MaxMatch);
    uint8_t *out = window + WindowPosition;
    const uint32_t lengthMask = BitMask[lengthWidth];
    const uint32_t distanceMask = BitMask[distanceWidth];
    int outcome = FastStopped;

    while (in <= inputLimit && out <= outLimit) {
        bits |= LoadLittle64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
        const HuffmanEntry *entry = lengthRoot + ((uint32_t)bits & lengthMask);

        /* Each pass decodes the symbol whose root entry is at hand.  After a
         * match, the next symbol's entry is looked up before the copy, so
         * that the copy's branches do not hold that load up. */
        for (;;) {
            uint32_t operation = entry->operation;
            while (operation > OperationLiteral) {
                if (operation == OperationInvalid)
                    goto abandon;
                bits >>= entry->bitCount;
                count -= entry->bitCount;
                entry = entry->link + LowBits(bits, operation - OperationLiteral);
                operation = entry->operation;
            }
            bits >>= entry->bitCount;
            count -= entry->bitCount;
            if (operation == OperationLiteral) {
                *out++ = (uint8_t)entry->value;
                /* Literals come in runs, and at least 41 bits are left:
                 * enough for a second one without a refill. */
                entry = lengthRoot + ((uint32_t)bits & lengthMask);
                if (entry->operation == OperationLiteral) {
                    bits >>= entry->bitCount;
                    count -= entry->bitCount;
                    *out++ = (uint8_t)entry->value;
                }
                break;
            }
            if (operation == OperationEndOfBlock) {
                outcome = FastEndOfBlock;
                goto leave;
            }

            uint32_t length = entry->value + LowBits(bits, operation);
            bits >>= operation;
            count -= operation;
            if (distanceRoot == 0)
                goto abandon;
            entry = distanceRoot + ((uint32_t)bits & distanceMask);
            operation = entry->operation;
            while (operation > OperationLiteral) {
                if (operation == OperationInvalid)
                    goto abandon;
                bits >>= entry->bitCount;
                count -= entry->bitCount;
                entry = entry->link + LowBits(bits, operation - OperationLiteral);
                operation = entry->operation;
            }
            bits >>= entry->bitCount;
            count -= entry->bitCount;
            uint32_t distance = entry->value + LowBits(bits, operation);
            bits >>= operation;
            count -= operation;

            bool preloaded = in <= inputLimit;
            if (preloaded) {
                bits |= LoadLittle64(in) << count;
                in += (63 - count) >> 3;
                count |= 56;
                entry = lengthRoot + ((uint32_t)bits & lengthMask);
            }
            uint32_t w = (uint32_t)(out - window);
            if (distance <= w) {
                CopyBackReference(out, length, distance);
                out += length;
            } else if (w + length <= distance && WindowSize - distance >= length) {
                /* From the previous fill, ahead of the output: neither
                 * wrapping around the window's end nor reaching the output. */
                CopyPieces(out, out + (WindowSize - distance), length);
                out += length;
            } else {
                WindowPosition = w;
                CopyMatch(length, distance);
                out = window + WindowPosition;
            }
            if (!preloaded || out > outLimit)
                break;
        }
    }
    goto leave;

abandon:
    outcome = FastAbandoned;
    Failed = true;

leave : {
    uint32_t taken = (uint32_t)(in - inputStart);
    uint32_t spare = count >> 3;
    if (spare > taken)
        spare = taken;
    taken -= spare;
    count -= spare * 8;
    bits &= ((uint64_t)1 << count) - 1;
    InputPosition += taken;
    Accumulator = bits;
    BitCount = count;
    WindowPosition = (uint32_t)(out - window);
}
    /* A match may have filled the window to its very end. */
    if (WindowPosition == WindowSize && !Failed)
        FlushWindow();
    return outcome;
}

/* Decodes literal/length and distance codes up to the end-of-block code.
 * The hot loop takes every stretch it can; near the end of the InputBuffer
 * or of the window, symbols are decoded one at a time through NeedBits,
 * which refills the InputBuffer and flushes the window as needed. */
static void InflateCodes(const HuffmanEntry *lengthRoot, const HuffmanEntry *distanceRoot, uint32_t lengthWidth,
                         uint32_t distanceWidth)
{
    while (!Failed) {
        if (FastLoopAllowed()) {
            if (DecodeFast(lengthRoot, distanceRoot, lengthWidth, distanceWidth) != FastStopped)
                return;
            continue;
        }
        const HuffmanEntry *entry = DecodeSlow(lengthRoot, lengthWidth);
        if (Failed)
            return;
        if (entry->operation == OperationInvalid) {
            Failed = true;
            return;
        }
        if (entry->operation == OperationLiteral) {
            PutByte(entry->value);
            continue;
        }
        if (entry->operation == OperationEndOfBlock)
            return;
        uint32_t length = entry->value + ReadBits(entry->operation);
        if (distanceRoot == 0) {
            Failed = true;
            return;
        }
        entry = DecodeSlow(distanceRoot, distanceWidth);
        if (entry->operation == OperationInvalid) {
            Failed = true;
            return;
        }
        uint32_t distance = entry->value + ReadBits(entry->operation);
        if (Failed)
            return;
        CopyMatch(length, distance);
    }
}

/* A stored block: whole bytes still in the accumulator first, then straight
 * from the InputBuffer into the window, as much as both allow at a time. */
static void InflateStored()
{
    DumpBits(BitCount & 7);
    uint32_t length = ReadBits(16);
    uint32_t complement = ReadBits(16);
    if (Failed)
        return;
    if ((length ^ 0xFFFF) != complement) {
        Failed = true;
        return;
    }
    while (length > 0 && BitCount >= 8) {
        uint32_t byte = (uint32_t)Accumulator & 0xFF;
        DumpBits(8);
        if (Failed)
            return;
        PutByte(byte);
        length--;
    }
    while (length > 0) {
        uint32_t available = InputCount - InputPosition;
        if (available == 0) {
            /* Refills the InputBuffer, or finds the end of the data. */
            uint32_t byte = ReadBits(8);
            if (Failed)
                return;
            PutByte(byte);
            length--;
            continue;
        }
        uint32_t n = length;
        if (n > available)
            n = available;
        if (n > WindowSize - WindowPosition)
            n = WindowSize - WindowPosition;
        memcpy(OutputWindow + WindowPosition, InputBuffer + InputPosition, n);
        InputPosition += n;
        WindowPosition += n;
        length -= n;
        if (WindowPosition == WindowSize)
            FlushWindow();
    }
}

static void BuildFixedTables()
{
    uint16_t lengths[288];
    for (unsigned i = 0; i < 288; i++)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    FixedTables.lengthWidth = 7;
    BuildHuffmanTable(lengths, 288, 257, LengthBase, LengthExtra, 31, &FixedTables.lengthRoot, &FixedTables.lengthChain,
                      &FixedTables.lengthWidth);
    for (unsigned i = 0; i < 30; i++)
        lengths[i] = 5;
    /* Incomplete (30 of 32 codes): the two left over decode as invalid. */
    FixedTables.distanceWidth = 5;
    BuildHuffmanTable(lengths, 30, 0, DistanceBase, DistanceExtra, 30, &FixedTables.distanceRoot,
                      &FixedTables.distanceChain, &FixedTables.distanceWidth);
}

static void InflateFixed()
{
    if (FixedTables.lengthRoot == 0)
        BuildFixedTables();
    if (FixedTables.lengthRoot == 0 || FixedTables.distanceRoot == 0) {
        Failed = true; /* no memory for the tables */
        return;
    }
    InflateCodes(FixedTables.lengthRoot, FixedTables.distanceRoot, FixedTables.lengthWidth, FixedTables.distanceWidth);
}

/* Reads total code lengths, run-length coded with the code-length code;
 * false when a symbol is invalid or a repeat would run past the list. */
static bool ReadCodeLengths(uint16_t *lengths, uint32_t total, const HuffmanEntry *root, uint32_t width)
{
    uint32_t filled = 0;
    uint32_t previous = 0;
    while (filled < total) {
        const HuffmanEntry *entry = DecodeSlow(root, width);
        if (entry->operation == OperationInvalid || Failed)
            return false;
        uint32_t symbol = entry->value;
        if (symbol < 16) {
            lengths[filled++] = (uint16_t)symbol;
            previous = symbol;
            continue;
        }
        uint32_t repeat;
        if (symbol == 16) {
            repeat = 3 + ReadBits(2);
        } else if (symbol == 17) {
            repeat = 3 + ReadBits(3);
            previous = 0;
        } else {
            repeat = 11 + ReadBits(7);
            previous = 0;
        }
        if (repeat > total - filled)
            return false;
        while (repeat-- > 0)
            lengths[filled++] = (uint16_t)previous;
    }
    return !Failed;
}

static void InflateDynamic()
{
    uint16_t lengths[LengthListSize];
    uint32_t lengthCount = ReadBits(5) + 257;
    uint32_t distanceCount = ReadBits(5) + 1;
    uint32_t codeLengthCount = ReadBits(4) + 4;
    for (uint32_t i = 0; i < CodeLengthSymbols; i++)
        lengths[CodeLengthOrder[i]] = i < codeLengthCount ? (uint16_t)ReadBits(3) : 0;
    if (Failed)
        return;

    HuffmanEntry *root = 0;
    HuffmanEntry *chain = 0;
    unsigned width = 7;
    int result = BuildHuffmanTable(lengths, CodeLengthSymbols, CodeLengthSymbols, 0, 0, 0, &root, &chain, &width);
    bool usable = result == 0 && root != 0 && ReadCodeLengths(lengths, lengthCount + distanceCount, root, width);
    FreeHuffmanTable(chain);
    if (!usable) {
        Failed = true;
        return;
    }

    HuffmanEntry *lengthRoot = 0;
    HuffmanEntry *lengthChain = 0;
    unsigned lengthWidth = 10;
    result = BuildHuffmanTable(lengths, lengthCount, 257, LengthBase, LengthExtra, 31, &lengthRoot, &lengthChain,
                               &lengthWidth);
    if (result != 0 || lengthRoot == 0) {
        FreeHuffmanTable(lengthChain);
        Failed = true;
        return;
    }
    /* An incomplete distance code is accepted, and one with no code at all
     * serves a block of literals only; an over-subscribed one leaves the
     * block without distances, which any match then abandons. */
    HuffmanEntry *distanceRoot = 0;
    HuffmanEntry *distanceChain = 0;
    unsigned distanceWidth = 8;
    result = BuildHuffmanTable(lengths + lengthCount, distanceCount, 0, DistanceBase, DistanceExtra, 30, &distanceRoot,
                               &distanceChain, &distanceWidth);
    if (result == 2)
        distanceRoot = 0;
    if (MemoryRanOut())
        Failed = true;
    else
        InflateCodes(lengthRoot, distanceRoot, lengthWidth, distanceWidth);
    FreeHuffmanTable(lengthChain);
    FreeHuffmanTable(distanceChain);
}

static void InflateBlock(uint32_t *last)
{
    NeedBits(3);
    if (PastEndBytes > 0 && BitCount <= PastEndBytes * 8) {
        /* Nothing real is left: the data ended at this block boundary. */
        *last = 1;
        return;
    }
    *last = ReadBits(1);
    uint32_t type = ReadBits(2);
    if (Failed)
        return;
    if (type == 0)
        InflateStored();
    else if (type == 1)
        InflateFixed();
    else if (type == 2)
        InflateDynamic();
    /* Type 3 holds nothing; the next header follows at once. */
}

void Inflate()
{
    InputBuffer = 0;
    InputPosition = 0;
    InputCount = 0;
    WindowPosition = 0;
    Accumulator = 0;
    BitCount = 0;
    PastEndBytes = 0;
    Failed = false;
    /* Zeroed, so that a match reaching before the entry's first byte reads
     * zeros rather than what the memory held before. */
    OutputWindow = (uint8_t *)AllocateChecked(BufferAllocation);
    if (OutputWindow != 0)
        memset(OutputWindow, 0, BufferAllocation);
    memset(&FixedTables, 0, sizeof FixedTables);
    /* Without its window the entry is simply not decoded: unverified. */
    Failed = OutputWindow == 0;

    uint32_t last = 0;
    while (!last && !Failed)
        InflateBlock(&last);
    if (!Failed) {
        ReturnUnusedBytes();
        if (WindowPosition > 0)
            FlushWindow();
    }

    FreeHuffmanTable(FixedTables.lengthChain);
    FreeHuffmanTable(FixedTables.distanceChain);
    memset(&FixedTables, 0, sizeof FixedTables);
    /* What the decoder did not use stays the entry's. */
    ReturnInput(InputCount - InputPosition);
    InputBuffer = 0;
    InputPosition = InputCount = 0;
    ReleaseChecked(OutputWindow);
    OutputWindow = 0;
}
