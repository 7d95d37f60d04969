/* inflate_harness: runs the Inflater the way the extractor does, over a
 * memory file, and the tools the Inflater's tests share: raw DEFLATE
 * compressors (zlib, libdeflate) as fixture makers, a bit writer for
 * hand-made streams, and deterministic sample data. */
#ifndef INFLATE_HARNESS_H
#define INFLATE_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct InflateRun {
    Bytes output;      /* what reached the output file */
    uint32_t crc;      /* the running CRC, complemented: the entry's CRC-32 */
    int32_t remaining; /* the entry's bytes the decoder did not take */
    size_t readEnd;    /* how far into the entry the archive file was read */
};

/* Decodes one entry whose compressed data is entry.  The entry sits in a
 * memory file between other bytes, as in an archive, so readEnd shows
 * whether anything past it was read. */
InflateRun RunInflater(const Bytes &entry);

/* CRC-32 as zlib computes it: the independent oracle. */
uint32_t ReferenceCrc(const Bytes &data);

/* Raw DEFLATE streams (no zlib header or trailer). */
Bytes ZlibDeflate(const Bytes &input, int level, int strategy);
Bytes LibdeflateDeflate(const Bytes &input, int level);

/* Writes a DEFLATE bit stream: fields go least significant bit first,
 * Huffman codes most significant bit first (RFC 1951, 3.1.1). */
class BitWriter {
  public:
    void Bits(uint32_t value, int count);
    void Code(uint32_t code, int length);
    void AlignToByte();
    void Byte(uint8_t b);
    Bytes Finish();

    /* Symbols of the fixed code (RFC 1951, 3.2.6). */
    void FixedLiteral(int symbol);
    void FixedDistanceSymbol(int symbol);
    /* A length/distance pair, with its extra bits, in the fixed code. */
    void FixedMatch(int length, int distance);

  private:
    Bytes bytes_;
    uint32_t pending_ = 0;
    int pendingCount_ = 0;
};

/* Length and distance symbols with their extra bits, worked out from the
 * rules of RFC 1951, 3.2.5 rather than copied from its table. */
struct SymbolWithExtra {
    int symbol;
    int extraBits;
    int extraValue;
};
SymbolWithExtra LengthSymbol(int length);
SymbolWithExtra DistanceSymbol(int distance);

/* Canonical Huffman codes for a list of code lengths (RFC 1951, 3.2.2);
 * codes[i] is meaningful where lengths[i] != 0. */
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths);
/* Code lengths of a complete code over the given symbols (a single symbol
 * gets length 1), for an alphabet of size symbols. */
std::vector<int> CompleteLengths(const std::vector<int> &used, int size);

/* A dynamic block header: HLIT/HDIST/HCLEN, the code-length code and the
 * code lengths.  codeLengthSymbols is the run-length coded sequence
 * (symbol, then for 16/17/18 its extra value); when empty, every length is
 * sent as itself.  The code-length code is the complete code over the
 * symbols used. */
struct CodeLengthSymbol {
    int symbol;
    int extra;
};
void WriteDynamicHeader(BitWriter &w, const std::vector<int> &literalLengths, const std::vector<int> &distanceLengths,
                        std::vector<CodeLengthSymbol> codeLengthSymbols = {});

/* Sample data of several kinds, the same on every run. */
enum class DataKind { Text, Binary, Random, Zeros, LongRuns, EveryByte };
const char *DataKindName(DataKind kind);
/* For test names and failure messages. */
inline void PrintTo(DataKind kind, std::ostream *os)
{
    *os << DataKindName(kind);
}
Bytes SampleData(DataKind kind, size_t size, uint32_t seed = 1);

#endif
