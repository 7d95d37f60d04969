/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * It reads the entry's compressed bytes only through the byte source of
 * SFXstream (TakeInput, never past the entry's data; what it did not use it
 * hands back) and hands its output, in whole 32 KiB windows and one last
 * partial window, to WriteOutput, which writes them and folds them into the
 * running CRC.  It reports
 * nothing: damaged data shows only through the CRC comparison.
 *
 * The table builder is declared here as well so that the decoding tables can
 * be checked against a plain canonical-code decoder in the tests. */
#ifndef SFX_INFLT_H
#define SFX_INFLT_H

#include <stdint.h>

/* One entry of a decoding table.  operation: 0 to 13, a length or distance
 * base followed by that many extra bits; 15, end of block; 16, a literal (or
 * any plain symbol); 16 + w, a w-bit sub-table follows at link; 99, a code
 * that means nothing.  bitCount: the code bits this entry accounts for at its
 * own level.  Record 0 of every table is a header whose link chains the
 * tables of one code from the newest to the oldest, for releasing. */
struct HuffmanEntry {
    uint8_t operation;
    uint8_t bitCount;
    uint16_t value;
    HuffmanEntry *link;
};

enum { OperationEndOfBlock = 15, OperationLiteral = 16, OperationInvalid = 99 };

/* Builds the decoding tables of the code given by n code lengths (0 to 15).
 * Symbols below plainCount decode as themselves (256 as end of block);
 * symbol plainCount + r decodes as bases[r] with extras[r] extra bits for
 * r < rowCount, and as invalid beyond.  lookup: in, the root width asked
 * for; out, the root width built.  Result 0: complete (or one code of
 * length 1, or no code at all: then *root is null); 1: incomplete, the
 * unassigned codes decode as invalid; 2: over-subscribed, nothing built. */
int BuildHuffmanTable(const uint16_t *lengths, unsigned n, unsigned plainCount, const uint16_t *bases,
                      const uint8_t *extras, unsigned rowCount, HuffmanEntry **root, HuffmanEntry **chain,
                      unsigned *lookup);
/* Releases every table of a chain; a null head does nothing. */
void FreeHuffmanTable(HuffmanEntry *head);

void Inflate();

#endif
