/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * Compressed bytes come only from the byte source of SFXextr: one at a time
 * through NextByte when a field needs them, or, in the hot loop, eight at a
 * time straight out of the InputBuffer while at least eight of its bytes are
 * unread.  The InputBuffer never holds more than the entry's bytes not yet
 * handed out, so neither way can read past the entry's data.  Output goes to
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
 *     does), the entry ends the same way;
 *   - the window starts zeroed for each entry, so a match reaching back
 *     before the entry's first byte copies zeros.
 * All of these set Failed, which every loop tests. */
#include "SFXinflt.h"

#include <stdlib.h>
#include <string.h>

#include "../archive/SFXextr.h"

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
static const uint16_t LengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint8_t LengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static const uint16_t DistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DistanceExtra[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/* BitMask[n] keeps the low n bits. */
static const uint16_t BitMask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
/* The order in which a dynamic block sends the code-length code's lengths
 * (RFC 1951, 3.2.7): the likely ones first, so that HCLEN can cut the rest. */
static const uint8_t CodeLengthOrder[CodeLengthSymbols] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/* The BitBuffer: the next unread bit of the stream is bit 0 of Accumulator;
 * later bytes lie above it.  Only whole bytes enter it. */
static uint64_t Accumulator;
static uint32_t BitCount;
/* Bytes of one-bits that stood in for data past the end of the entry. */
static uint32_t PastEndBytes;
static bool Failed;

static uint8_t *OutputWindow;
static uint32_t WindowPosition;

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

static void NeedBits(uint32_t n)
{
    while (BitCount < n) {
        int b = NextByte();
        if (b < 0) {
            /* A lookup asks for at most 16 bits, so with no bit past the end
             * used it never needs a third byte past the end: a third means
             * the data was cut short. */
            b = 0xFF;
            if (++PastEndBytes > 2)
                Failed = true;
        }
        Accumulator |= (uint64_t)b << BitCount;
        BitCount += 8;
    }
}

static void DumpBits(uint32_t n)
{
    Accumulator >>= n;
    BitCount -= n;
}

static uint32_t ReadBits(uint32_t n)
{
    NeedBits(n);
    uint32_t value = (uint32_t)Accumulator & BitMask[n];
    DumpBits(n);
    return value;
}

/* Gives whole unused bytes held in the accumulator back to the InputBuffer,
 * so that the decoder has taken exactly the bytes it used.  Only bytes of
 * the current fill can go back, and none once the data has run out. */
static void ReturnUnusedBytes()
{
    if (PastEndBytes > 0)
        return;
    uint32_t spare = BitCount >> 3;
    if (spare > InputPosition)
        spare = InputPosition;
    InputPosition -= spare;
    RemainingBytes += (int32_t)spare;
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

static HuffmanEntry MakeSymbolEntry(unsigned symbol, unsigned plainCount, const uint16_t *bases,
                                    const uint8_t *extras, unsigned rowCount)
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

int BuildHuffmanTable(const uint16_t *lengths, unsigned n, unsigned plainCount,
                      const uint16_t *bases, const uint8_t *extras, unsigned rowCount,
                      HuffmanEntry **root, HuffmanEntry **chain, unsigned *lookup)
{
    /* A literal/length table must not be wider than the end-of-block code,
     * so that looking that code up never asks for bits past the block. */
    unsigned endOfBlockBits = n > 256 ? (unsigned)lengths[256] : (unsigned)MaxCodeBits;

    unsigned count[MaxCodeBits + 1] = {0};
    for (unsigned i = 0; i < n; i++)
        count[lengths[i]]++;
    if (count[0] == n) {
        *root = 0;
        *lookup = 0;
        return 0;
    }
    unsigned shortest = 1;
    while (count[shortest] == 0)
        shortest++;
    unsigned longest = MaxCodeBits;
    while (count[longest] == 0)
        longest--;
    unsigned rootBits = *lookup;
    if (rootBits < shortest)
        rootBits = shortest;
    if (rootBits > longest)
        rootBits = longest;

    /* Kraft check: unused holds the codes still free at the current length.
     * The codes left free at the longest length become dummy codes that
     * decode as invalid, so that every table index is filled. */
    int unused = 1 << shortest;
    for (unsigned bits = shortest; bits < longest; bits++) {
        unused -= (int)count[bits];
        if (unused < 0)
            return 2;
        unused <<= 1;
    }
    unused -= (int)count[longest];
    if (unused < 0)
        return 2;
    /* The used symbols by code length, then by symbol: canonical order. */
    uint16_t sorted[288];
    unsigned next[MaxCodeBits + 1];
    next[shortest] = 0;
    for (unsigned bits = shortest; bits < longest; bits++)
        next[bits + 1] = next[bits] + count[bits];
    for (unsigned i = 0; i < n; i++)
        if (lengths[i] != 0)
            sorted[next[lengths[i]]++] = (uint16_t)i;
    unsigned realCodes = n - count[0];
    count[longest] += (unsigned)unused;

    /* The codes are generated in canonical order, each held bit-reversed so
     * that its first bit is bit 0, as tables are indexed.  Level h of the
     * stack is the open table that resolves code bits resolved[h] and up;
     * prefix[h] holds the lower bits shared by all its codes. */
    HuffmanEntry *table[MaxCodeBits];
    unsigned width[MaxCodeBits];
    unsigned resolved[MaxCodeBits];
    unsigned prefix[MaxCodeBits];
    int h = -1;
    unsigned w = 0;         /* bits resolved by the tables above the current one */
    unsigned topWidth = 0;  /* width of the current table (0 before the root) */
    unsigned code = 0;
    unsigned symbolIndex = 0;
    HuffmanEntry *first = 0;

    for (unsigned k = shortest; k <= longest; k++) {
        for (unsigned left = count[k]; left > 0; left--) {
            while (k > w + topWidth) {
                /* Open a table one level deeper.  Its width starts at what
                 * this code needs and grows while the codes of the next
                 * lengths would fill the wider table anyway. */
                w += topWidth;
                h++;
                unsigned limit = longest - w < rootBits ? longest - w : rootBits;
                unsigned j = k - w;
                unsigned room = 1u << j;
                if (room > left) {
                    room -= left;
                    bool stopped = false;
                    for (j++; j < limit; j++) {
                        room <<= 1;
                        if (count[w + j] >= room) {
                            stopped = true;
                            break;
                        }
                        room -= count[w + j];
                    }
                    if (!stopped)
                        j = limit;
                }
                if (w + j > endOfBlockBits && w < endOfBlockBits)
                    j = endOfBlockBits - w;
                HuffmanEntry *block = (HuffmanEntry *)malloc(((size_t)1 << j) * sizeof(HuffmanEntry) + sizeof(HuffmanEntry));
                block[0].operation = 0;
                block[0].bitCount = 0;
                block[0].value = 0;
                block[0].link = *chain;
                *chain = block + 1;
                table[h] = block + 1;
                width[h] = j;
                resolved[h] = w;
                topWidth = j;
                if (first == 0)
                    first = block + 1;
                if (h > 0) {
                    prefix[h] = code & ((1u << w) - 1);
                    HuffmanEntry pointer = {(uint8_t)(OperationLiteral + j), (uint8_t)width[h - 1], 0, block + 1};
                    table[h - 1][prefix[h] >> resolved[h - 1]] = pointer;
                } else {
                    prefix[h] = 0;
                }
            }

            HuffmanEntry entry = {OperationInvalid, 0, 0, 0};
            if (symbolIndex < realCodes)
                entry = MakeSymbolEntry(sorted[symbolIndex++], plainCount, bases, extras, rowCount);
            entry.bitCount = (uint8_t)(k - w);
            FillCode(table[h], width[h], code >> w, 1u << (k - w), entry);

            /* Next code in bit-reversed order: add one at bit k - 1. */
            unsigned bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code |= bit;

            /* Close the tables whose codes are all generated. */
            while (h > 0 && (code & ((1u << w) - 1)) != prefix[h]) {
                h--;
                w = resolved[h];
                topWidth = width[h];
            }
        }
    }

    *root = first;
    *lookup = width[0];
    return (unused > 0 && longest != 1) ? 1 : 0;
}

void FreeHuffmanTable(HuffmanEntry *head)
{
    while (head != 0) {
        HuffmanEntry *block = head - 1;
        head = block->link;
        free(block);
    }
}

/* ---- Output window ---- */

static void FlushWindow()
{
    WriteOutput(OutputWindow, WindowPosition);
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

/* Copies a match whose source lies in the window before to, without
 * writing a byte beyond to + length: the window bytes past the output are
 * the previous 32 KiB, which later matches may still read.  With a distance
 * of eight or more, each 8-byte load reads only bytes already final, and the
 * last, possibly overlapping, store ends exactly at the match's end. */
static void CopyBackReference(uint8_t *to, uint32_t length, uint32_t distance)
{
    const uint8_t *from = to - distance;
    if (distance >= 8 && length >= 8) {
        uint8_t *end = to + length;
        const uint8_t *fromEnd = from + length;
        do {
            Copy8(to, from);
            to += 8;
            from += 8;
        } while (to + 8 <= end);
        if (to != end)
            Copy8(end - 8, fromEnd - 8);
    } else if (distance == 1) {
        memset(to, from[0], length);
    } else {
        for (uint32_t i = 0; i < length; i++)
            to[i] = from[i];
    }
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

static bool FastLoopAllowed()
{
    return InputCount - InputPosition >= FastInputBytes && WindowPosition <= WindowSize - MaxMatch;
}

/* The hot loop: decodes while at least eight unread bytes remain in the
 * InputBuffer and a longest match fits in the window without a flush.  It
 * works on local copies of the bit buffer, widened to 64 bits: one refill per
 * symbol brings it to 56 bits or more, enough for the longest
 * length-and-distance pair (15 + 5 + 15 + 13 bits).
 *
 * The refill ORs eight bytes in above the bits held but counts only the
 * whole bytes that fit; the bits of the next byte that spill in above the
 * count are that byte's own bits, so the next refill ORs them again
 * unchanged.  On leaving, the whole bytes still unused go back to the
 * InputBuffer. */
static int DecodeFast(const HuffmanEntry *lengthRoot, const HuffmanEntry *distanceRoot,
                      uint32_t lengthWidth, uint32_t distanceWidth)
{
    const uint8_t *input = InputBuffer;
    const uint32_t inputEnd = InputCount;
    const uint32_t inputStart = InputPosition;
    uint32_t position = InputPosition;
    uint64_t bits = Accumulator;
    uint32_t count = BitCount;
    uint8_t *window = OutputWindow;
    uint32_t w = WindowPosition;
    const uint64_t lengthMask = ((uint64_t)1 << lengthWidth) - 1;
    const uint64_t distanceMask = ((uint64_t)1 << distanceWidth) - 1;
    int outcome = FastStopped;

    while (inputEnd - position >= FastInputBytes && w <= WindowSize - MaxMatch) {
        bits |= LoadLittle64(input + position) << count;
        position += (63 - count) >> 3;
        count |= 56;

        const HuffmanEntry *entry = lengthRoot + (bits & lengthMask);
        uint32_t operation = entry->operation;
        while (operation > OperationLiteral) {
            if (operation == OperationInvalid)
                goto abandon;
            bits >>= entry->bitCount;
            count -= entry->bitCount;
            entry = entry->link + (bits & (((uint64_t)1 << (operation - OperationLiteral)) - 1));
            operation = entry->operation;
        }
        bits >>= entry->bitCount;
        count -= entry->bitCount;
        if (operation == OperationLiteral) {
            window[w++] = (uint8_t)entry->value;
            continue;
        }
        if (operation == OperationEndOfBlock) {
            outcome = FastEndOfBlock;
            break;
        }

        uint32_t length = entry->value + (uint32_t)(bits & ((1u << operation) - 1));
        bits >>= operation;
        count -= operation;
        if (distanceRoot == 0)
            goto abandon;
        entry = distanceRoot + (bits & distanceMask);
        operation = entry->operation;
        while (operation > OperationLiteral) {
            if (operation == OperationInvalid)
                goto abandon;
            bits >>= entry->bitCount;
            count -= entry->bitCount;
            entry = entry->link + (bits & (((uint64_t)1 << (operation - OperationLiteral)) - 1));
            operation = entry->operation;
        }
        bits >>= entry->bitCount;
        count -= entry->bitCount;
        uint32_t distance = entry->value + (uint32_t)(bits & ((1u << operation) - 1));
        bits >>= operation;
        count -= operation;

        if (distance <= w) {
            CopyBackReference(window + w, length, distance);
            w += length;
        } else {
            WindowPosition = w;
            CopyMatch(length, distance);
            w = WindowPosition;
        }
    }
    goto leave;

abandon:
    outcome = FastAbandoned;
    Failed = true;

leave: {
        uint32_t spare = count >> 3;
        if (spare > position - inputStart)
            spare = position - inputStart;
        position -= spare;
        count -= spare * 8;
        bits &= ((uint64_t)1 << count) - 1;
        RemainingBytes -= (int32_t)(position - inputStart);
        InputPosition = position;
        Accumulator = bits;
        BitCount = count;
        WindowPosition = w;
    }
    return outcome;
}

/* Decodes literal/length and distance codes up to the end-of-block code.
 * The hot loop takes every stretch it can; near the end of the InputBuffer
 * or of the window, symbols are decoded one at a time through NeedBits,
 * which refills the InputBuffer and flushes the window as needed. */
static void InflateCodes(const HuffmanEntry *lengthRoot, const HuffmanEntry *distanceRoot,
                         uint32_t lengthWidth, uint32_t distanceWidth)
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
        PutByte((uint32_t)Accumulator & 0xFF);
        DumpBits(8);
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
        RemainingBytes -= (int32_t)n;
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
    BuildHuffmanTable(lengths, 288, 257, LengthBase, LengthExtra, 31,
                      &FixedTables.lengthRoot, &FixedTables.lengthChain, &FixedTables.lengthWidth);
    for (unsigned i = 0; i < 30; i++)
        lengths[i] = 5;
    /* Incomplete (30 of 32 codes): the two left over decode as invalid. */
    FixedTables.distanceWidth = 5;
    BuildHuffmanTable(lengths, 30, 0, DistanceBase, DistanceExtra, 30,
                      &FixedTables.distanceRoot, &FixedTables.distanceChain, &FixedTables.distanceWidth);
}

static void InflateFixed()
{
    if (FixedTables.lengthRoot == 0)
        BuildFixedTables();
    InflateCodes(FixedTables.lengthRoot, FixedTables.distanceRoot,
                 FixedTables.lengthWidth, FixedTables.distanceWidth);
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
    bool usable = result == 0 && root != 0 &&
                  ReadCodeLengths(lengths, lengthCount + distanceCount, root, width);
    FreeHuffmanTable(chain);
    if (!usable) {
        Failed = true;
        return;
    }

    HuffmanEntry *lengthRoot = 0;
    HuffmanEntry *lengthChain = 0;
    unsigned lengthWidth = 9;
    result = BuildHuffmanTable(lengths, lengthCount, 257, LengthBase, LengthExtra, 31,
                               &lengthRoot, &lengthChain, &lengthWidth);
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
    unsigned distanceWidth = 6;
    result = BuildHuffmanTable(lengths + lengthCount, distanceCount, 0, DistanceBase, DistanceExtra, 30,
                               &distanceRoot, &distanceChain, &distanceWidth);
    if (result == 2)
        distanceRoot = 0;
    InflateCodes(lengthRoot, distanceRoot, lengthWidth, distanceWidth);
    FreeHuffmanTable(lengthChain);
    FreeHuffmanTable(distanceChain);
}

static void InflateBlock(uint32_t *last)
{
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
    InputPosition = 0;
    InputCount = 0;
    WindowPosition = 0;
    Accumulator = 0;
    BitCount = 0;
    PastEndBytes = 0;
    Failed = false;
    InputBuffer = (uint8_t *)malloc(BufferAllocation);
    /* Zeroed, so that a match reaching before the entry's first byte reads
     * zeros rather than what the memory held before. */
    OutputWindow = (uint8_t *)calloc(BufferAllocation, 1);
    memset(&FixedTables, 0, sizeof FixedTables);

    /* Past the end of the data a header reads as BFINAL 1, type 3, so an
     * entry without a final block ends too. */
    uint32_t last = 0;
    do
        InflateBlock(&last);
    while (!last && !Failed);
    if (!Failed) {
        ReturnUnusedBytes();
        if (WindowPosition > 0)
            FlushWindow();
    }

    FreeHuffmanTable(FixedTables.lengthChain);
    FreeHuffmanTable(FixedTables.distanceChain);
    memset(&FixedTables, 0, sizeof FixedTables);
    free(InputBuffer);
    InputBuffer = 0;
    free(OutputWindow);
    OutputWindow = 0;
}
