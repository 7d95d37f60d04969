/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * It reads the entry's compressed bytes only through the byte source of
 * SFXstream (TakeInput, never past the entry's data; what it did not use it
 * hands back) and hands its output, in large pieces, to WriteOutput, which
 * writes them and folds them into the running CRC.  It reports nothing:
 * damaged data shows only through the CRC comparison.
 *
 * The table builder is declared here as well so that the decoding tables can
 * be checked against a plain canonical-code decoder in the tests. */
#ifndef SFX_INFLT_H
#define SFX_INFLT_H

#include <stdint.h>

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

struct EntryStream;
void Inflate(EntryStream *stream);

#endif
