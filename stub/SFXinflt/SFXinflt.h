/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * It knows nothing of archives or files: it reads the compressed bytes from
 * a source it is handed (in runs, never asking past what it needs; what it
 * read ahead it hands back at the end) and hands its output, in large
 * pieces, to a sink.  Its state and its window belong to the caller, so it
 * allocates nothing and keeps nothing between calls.  It reports nothing:
 * damaged data shows only in what reached the sink, which the extractor's
 * CRC comparison judges.
 *
 * The table builder is declared here as well so that the decoding tables can
 * be checked against a plain canonical-code decoder in the tests. */
#ifndef SFX_INFLT_H
#define SFX_INFLT_H

#include <stdint.h>

/* Where the compressed bytes come from.  take hands out the next up to
 * wanted bytes, valid until the next call (*got == 0 once the data is used
 * up); giveBack hands back the last count bytes taken, all from the last
 * take, which the next take gives again. */
struct InflateSource {
    void *context;
    const uint8_t *(*take)(void *context, uint32_t wanted, uint32_t *got);
    void (*giveBack)(void *context, uint32_t count);
};

/* Where the output goes, up to 224 KiB at a time; false from write stops
 * the decoding at once. */
struct InflateSink {
    void *context;
    bool (*write)(void *context, const uint8_t *bytes, uint32_t count);
};

/* A second build of the decoder in one program (the benchmark's, built
 * with the stub's size flags; the tests' with the narrow bit buffer) is
 * compiled with SFX_INFLATE_NAMESPACE naming a namespace for its routines
 * and types, so that its external names differ from the logic's own build;
 * its callers are compiled with the same definition and, through the
 * using-directive at the end, call it by the usual names.  The source and
 * sink above are the same for every build. */
#ifdef SFX_INFLATE_NAMESPACE
namespace SFX_INFLATE_NAMESPACE {
#endif

/* One entry of a decoding table, everything the decoder needs in one load:
 *   bits 0-7    the bits the entry takes from the stream: the code bits it
 *               resolves at its own level plus the extra bits that follow
 *               (for a sub-table pointer: the root's width); at most 28,
 *               so bits 6 and 7 are zero and the whole low byte is the
 *               count, which the decoder's fast loop relies on;
 *   bits 8-11   the code bits alone (for a sub-table pointer: the width of
 *               the sub-table);
 *   bits 12-15  what it is: one of the Entry flags below, or none for a
 *               length or distance base;
 *   bits 16-31  the value: the literal or plain symbol, the base length or
 *               distance, or where the sub-table starts in the same array.
 * A table is a root indexed by the next rootBits bits of the stream,
 * followed by its sub-tables, indexed by the bits after the root's. */
typedef uint32_t HuffmanEntry;

enum {
    EntryInvalid = 0x1000,
    EntryEndOfBlock = 0x2000,
    EntrySubTable = 0x4000,
    EntryLiteral = 0x8000,
    EntryUnusual = EntryInvalid | EntryEndOfBlock | EntrySubTable
};

/* Bits taken, code bits, and value of an entry. */
static inline unsigned EntryBits(HuffmanEntry e)
{
    return e & 63;
}
static inline unsigned EntryCodeBits(HuffmanEntry e)
{
    return (e >> 8) & 15;
}
static inline unsigned EntryValue(HuffmanEntry e)
{
    return e >> 16;
}

/* The most entries a table of n symbols with a root of rootBits bits can
 * need: the root, and sub-tables of at most n + 2^(17 - rootBits) entries
 * (see BuildHuffmanTable). */
#define HUFFMAN_TABLE_SIZE(n, rootBits) ((1u << (rootBits)) + (n) + (1u << (17 - (rootBits))))

/* Builds the decoding table of the code given by n code lengths (0 to 15)
 * into table, which holds capacity entries.  Symbols below plainCount decode
 * as themselves (256 as end of block); symbol plainCount + r decodes as
 * bases[r] with extras[r] extra bits for r < rowCount, and as invalid
 * beyond.  rootBits: in, the root width asked for; out, the width built
 * (never more than the longest code; 0 when there is no code, and the one
 * entry then is invalid).  Result 0: complete (or one code of length 1, or
 * no code at all); 1: incomplete, the unassigned codes decode as invalid;
 * 2: over-subscribed, or too large for the table: nothing usable built. */
int BuildHuffmanTable(const uint16_t *lengths, unsigned n, unsigned plainCount, const uint16_t *bases,
                      const uint8_t *extras, unsigned rowCount, HuffmanEntry *table, unsigned capacity,
                      unsigned *rootBits);

/* The bit buffer is as wide as a register: 64 bits where registers are,
 * 32 bits on 32-bit processors, where a 64-bit buffer would take two
 * registers and every shift would take several instructions.  A build can
 * ask for the narrow one to test it. */
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(SFX_INFLATE_NARROW_BITS)
typedef uint64_t InflateBitWord;
#else
typedef uint32_t InflateBitWord;
#endif

enum {
    /* Root widths: with 11 bits nearly every literal/length code resolves
     * in one load, which pays for building a root twice the size of a
     * 10-bit one at every dynamic block (measured: 2 to 4 % faster on
     * streams with many blocks, no slower on the others); a wider
     * distance root gained nothing. */
    LiteralLengthRootBits = 11,
    DistanceRootBits = 8,
    CodeLengthRootBits = 7,
    LiteralLengthTableSize = HUFFMAN_TABLE_SIZE(288, LiteralLengthRootBits),
    DistanceTableSize = HUFFMAN_TABLE_SIZE(32, DistanceRootBits),
    /* Code-length codes are at most 7 bits long: no sub-tables. */
    CodeLengthTableSize = 1 << CodeLengthRootBits,
    /* The window Inflate is handed: 32 KiB of history, 224 KiB of new
     * output, and 64 bytes past them that match copies may overwrite. */
    InflateWindowSize = 32768 + 224 * 1024 + 64
};

/* The Inflater's state while it decodes one stream (about 13 KiB, most of
 * it the tables); Inflate sets every field up itself, the caller only
 * provides the room. */
struct Inflater {
    /* The bit buffer: the next unread bit of the stream is bit 0 of bits,
     * later bytes lie above it; count bits are valid, and above them the
     * buffer holds zeros (outside the fast loop). */
    InflateBitWord bits;
    uint32_t count;
    /* Bytes of one-bits that stood in for data past the end of the stream. */
    uint32_t pastEndBytes;
    bool failed;
    /* Set by Inflate: the stream ended with its final block, undamaged,
     * leaving no whole byte of what the source handed it unused.  Data
     * that simply runs out at a block boundary is not such an end. */
    bool endedExactly;
    /* The current run of input: from runStart to runEnd, read up to in. */
    const uint8_t *runStart;
    const uint8_t *in;
    const uint8_t *runEnd;
    /* History, then new output from its 32 KiB up to position. */
    uint8_t *window;
    uint32_t position;
    bool useBmi2;
    /* Whether the tables below hold the fixed codes, built at most once
     * per stream unless dynamic blocks come between. */
    bool tablesHoldFixed;
    const InflateSource *source;
    const InflateSink *sink;
    /* The tables of the current block. */
    HuffmanEntry literalLength[LiteralLengthTableSize];
    HuffmanEntry distance[DistanceTableSize];
    HuffmanEntry codeLength[CodeLengthTableSize];
};

/* Decodes one whole raw DEFLATE stream from source to sink, in state and
 * window (InflateWindowSize bytes), both the caller's. */
void Inflate(Inflater *state, uint8_t *window, const InflateSource *source, const InflateSink *sink);

#ifdef SFX_INFLATE_NAMESPACE
} // namespace SFX_INFLATE_NAMESPACE
using namespace SFX_INFLATE_NAMESPACE;
#endif

#endif
