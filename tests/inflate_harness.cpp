/* inflate_harness: see inflate_harness.h. */
#include "inflate_harness.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>

#include <libdeflate.h>
#include <zlib.h>

#include "../stub/SFXinflt/SFXinflt.h"
#include "../stub/archive/SFXarch.h"
#include "../stub/archive/SFXstream.h"
#include "../stub/platform/posix/PosixHost.h"

/* Bytes around the entry in the memory file: a stand-in for the local
 * header before it and for the next header after it. */
static const Bytes LeadBytes = {'P', 'K', 3, 4, 0x14, 0, 0};
// Filler after the entry gives a decoder that reads too far real bytes to take, so the overrun
// shows in readEnd instead of ending as a short read at the end of the file.
static const size_t GuardSize = 64;

InflateRun RunInflater(const Bytes &entry)
{
    Bytes file = LeadBytes;
    file.insert(file.end(), entry.begin(), entry.end());
    file.insert(file.end(), GuardSize, 0xC3);

    InflateRun run;
    MemoryState memory = MemoryState();
    ArchiveReader reader;
    OpenArchive(&reader, HostOpenMemory(file.data(), file.size()), &memory);
    // BeginEntryStream is given a size but no offset, so the reader must already stand on the
    // entry's first byte.
    SeekArchive(&reader, (int64_t)LeadBytes.size());
    FileHandle sink = HostCreateMemorySink(&run.output);
    EntryStream stream;
    BeginEntryStream(&stream, &reader, (uint32_t)entry.size(), 0, sink);
    InflateSource source;
    InflateSink output;
    EntryStreamForInflater(&stream, &source, &output);
    /* Filled with garbage: the decoder must set up its state itself and
     * never read the window's bytes before it writes them. */
    std::unique_ptr<Inflater> state(new Inflater);
    memset(state.get(), 0xA5, sizeof *state);
    Bytes window(InflateWindowSize, 0xA5);
    Inflate(state.get(), window.data(), &source, &output);
    run.crc = EntryCrc(&stream);
    run.remaining = (int32_t)EntryBytesLeft(&stream);
    EndEntryStream(&stream);

    // The rest of the file is drained to learn where the reader stopped; the buffer is as large as
    // the whole file, so one read is enough. With the 7 lead bytes, a 100-byte entry and 64 guard
    // bytes the file has 171 bytes: 64 left unread give 171 - 64 - 7 = 100, exactly the entry, and
    // a larger result means bytes behind it were read.
    Bytes rest(file.size());
    uint32_t unread = ReadArchive(&reader, rest.data(), (uint32_t)rest.size());
    run.readEnd = file.size() - unread - LeadBytes.size();
    PlatformClose(sink);
    CloseArchive(&reader);
    return run;
}

uint32_t ReferenceCrc(const Bytes &data)
{
    return (uint32_t)crc32(0, data.data(), (uInt)data.size());
}

Bytes ZlibDeflate(const Bytes &input, int level, int strategy)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits select raw DEFLATE with a 32 KiB window, without the zlib header and
    // trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return {};
    // The output must hold the whole stream, because deflate is called just once, with Z_FINISH.
    Bytes out(deflateBound(&z, input.size()) + 16);
    z.next_in = const_cast<uint8_t *>(input.data());
    z.avail_in = (uInt)input.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // An empty result means failure: even empty input deflates to at least one block, so a good
    // stream has bytes.
    return rc == Z_STREAM_END ? out : Bytes();
}

Bytes LibdeflateDeflate(const Bytes &input, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, input.size()));
    out.resize(libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

/* ---- BitWriter ---- */

void BitWriter::Bits(uint32_t value, int count)
{
    // Fewer than 8 bits wait in pending_ between calls, the earliest in the lowest position.
    // Bits(5, 3) on an empty writer sends 1, 0, 1 and leaves pending_ = 5 and pendingCount_ = 3.
    // Bits of value above count are ignored.
    for (int i = 0; i < count; i++) {
        pending_ |= ((value >> i) & 1u) << pendingCount_;
        if (++pendingCount_ == 8) {
            bytes_.push_back((uint8_t)pending_);
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

void BitWriter::Code(uint32_t code, int length)
{
    // One bit per call turns the order round: code 6 of length 3 goes out as 1, 1, 0, where
    // Bits(6, 3) would send 0, 1, 1.
    for (int i = length - 1; i >= 0; i--)
        Bits((code >> i) & 1u, 1);
}

void BitWriter::AlignToByte()
{
    // Without this test an already aligned stream would gain a whole zero byte, since 8 - 0 is 8.
    if (pendingCount_ > 0)
        Bits(0, 8 - pendingCount_);
}

void BitWriter::Byte(uint8_t b)
{
    Bits(b, 8);
}

Bytes BitWriter::Finish()
{
    // A last partial byte sits in pending_ and would be lost without the padding.
    AlignToByte();
    return bytes_;
}

void BitWriter::FixedLiteral(int symbol)
{
    // Takes the whole literal/length alphabet, so end of block and length symbols come through
    // here too. Symbol 97 becomes 0x91 in 8 bits, 256 becomes seven zero bits, and 285 becomes
    // 0xC5 in 8 bits.
    if (symbol < 144)
        Code(0x30 + symbol, 8);
    else if (symbol < 256)
        Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        Code(symbol - 256, 7);
    else
        Code(0xC0 + symbol - 280, 8);
}

void BitWriter::FixedDistanceSymbol(int symbol)
{
    Code(symbol, 5);
}

void BitWriter::FixedMatch(int length, int distance)
{
    // A decoder expects this order: length symbol, its extra bits, distance symbol, its extra
    // bits. Length 20 at distance 100 gives symbol 269 with value 1 in 2 bits, then symbol 13 with
    // value 3 in 5 bits.
    SymbolWithExtra l = LengthSymbol(length);
    FixedLiteral(l.symbol);
    Bits(l.extraValue, l.extraBits);
    SymbolWithExtra d = DistanceSymbol(distance);
    FixedDistanceSymbol(d.symbol);
    Bits(d.extraValue, d.extraBits);
}

/* Lengths 3 to 10 have symbols of their own; then each extra-bit count 1 to
 * 5 serves four symbols; 258 has symbol 285. */
SymbolWithExtra LengthSymbol(int length)
{
    // Must come before the loop, whose last range runs from 227 to 258 and would answer symbol 284
    // with extra value 31.
    if (length == 258)
        return {285, 0, 0};
    if (length <= 10)
        return {257 + length - 3, 0, 0};
    int base = 11;
    int symbol = 265;
    for (int extra = 1; extra <= 5; extra++)
        for (int i = 0; i < 4; i++, symbol++) {
            if (length < base + (1 << extra))
                return {symbol, extra, length - base};
            base += 1 << extra;
        }
    // Reached for lengths above 258.
    return {-1, 0, 0};
}

/* Distances 1 to 4 have symbols of their own; then each extra-bit count 1
 * to 13 serves two symbols. */
SymbolWithExtra DistanceSymbol(int distance)
{
    if (distance <= 4)
        return {distance - 1, 0, 0};
    int base = 5;
    int symbol = 4;
    for (int extra = 1; extra <= 13; extra++)
        for (int i = 0; i < 2; i++, symbol++) {
            if (distance < base + (1 << extra))
                return {symbol, extra, distance - base};
            base += 1 << extra;
        }
    // Reached for distances above 32768, where the range of symbol 29 ends.
    return {-1, 0, 0};
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths)
{
    // Indexed by code length, so each length must lie in 0 to 16.
    int count[17] = {0};
    for (int l : lengths)
        count[l]++;
    // Unused symbols must not take code space; their count would otherwise shift the first code of
    // every length.
    count[0] = 0;
    uint32_t next[17] = {0};
    uint32_t code = 0;
    // Each length's first code follows the last code of the length before, with a zero bit
    // appended. Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2 and 3, hence the
    // codes 2, 0, 6, 7.
    for (int bits = 1; bits <= 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i] != 0)
            codes[i] = next[lengths[i]]++;
    return codes;
}

std::vector<int> CompleteLengths(const std::vector<int> &used, int size)
{
    std::vector<int> lengths(size, 0);
    int m = (int)used.size();
    for (int symbol : used)
        if (symbol < 0 || symbol >= size)
            abort(); /* a fixture asking for a symbol outside its alphabet */
    // The general rule below would find k = 0 and give the only symbol length 0, which means
    // unused.
    if (m == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    // k is the smallest length with room for m codes; each spare place lets one symbol be a bit
    // shorter. Five symbols give k = 3 and 8 - 5 = 3 shorter ones, so lengths 2, 2, 2, 3, 3, which
    // fill the code space exactly: 3/4 + 2/8 = 1. The symbols in used must be distinct, or the
    // code is left incomplete.
    int k = 0;
    while ((1 << k) < m)
        k++;
    int shorter = (1 << k) - m;
    for (int i = 0; i < m; i++)
        lengths[used[i]] = i < shorter ? k - 1 : k;
    return lengths;
}

static const int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void WriteDynamicHeader(BitWriter &w, const std::vector<int> &literalLengths, const std::vector<int> &distanceLengths,
                        std::vector<CodeLengthSymbol> codeLengthSymbols)
{
    // Both lists form one sequence with no mark between them, so a run given by the caller may
    // cross from literal into distance lengths.
    if (codeLengthSymbols.empty()) {
        for (int l : literalLengths)
            codeLengthSymbols.push_back({l, 0});
        for (int l : distanceLengths)
            codeLengthSymbols.push_back({l, 0});
    }
    // CompleteLengths needs each symbol once. Sorting makes the code independent of the order in
    // which the symbols first occur.
    std::vector<int> used;
    for (const CodeLengthSymbol &s : codeLengthSymbols)
        if (std::find(used.begin(), used.end(), s.symbol) == used.end())
            used.push_back(s.symbol);
    std::sort(used.begin(), used.end());
    std::vector<int> clLengths = CompleteLengths(used, 19);
    std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
    // Trailing zero lengths in the transmission order are dropped, but at least four are sent
    // because the field holds sent - 4. If only symbols 0 and 8 are used, sent is 5 and the field
    // holds 1.
    int sent = 19;
    while (sent > 4 && clLengths[CodeLengthOrder[sent - 1]] == 0)
        sent--;

    // The counts are sent less their minimum, so there must be at least 257 literal and 1 distance
    // lengths. The block's final flag and type are not written here and must precede this call.
    w.Bits((uint32_t)literalLengths.size() - 257, 5);
    w.Bits((uint32_t)distanceLengths.size() - 1, 5);
    w.Bits((uint32_t)sent - 4, 4);
    for (int i = 0; i < sent; i++)
        w.Bits((uint32_t)clLengths[CodeLengthOrder[i]], 3);
    for (const CodeLengthSymbol &s : codeLengthSymbols) {
        w.Code(clCodes[s.symbol], clLengths[s.symbol]);
        // extra is the raw field, not the repeat count: symbol 18 with extra 0 stands for 11
        // zeros.
        if (s.symbol == 16)
            w.Bits((uint32_t)s.extra, 2);
        else if (s.symbol == 17)
            w.Bits((uint32_t)s.extra, 3);
        else if (s.symbol == 18)
            w.Bits((uint32_t)s.extra, 7);
    }
}

/* ---- Sample data ---- */

const char *DataKindName(DataKind kind)
{
    switch (kind) {
    case DataKind::Text: return "text";
    case DataKind::Binary: return "binary";
    case DataKind::Random: return "random";
    case DataKind::Zeros: return "zeros";
    case DataKind::LongRuns: return "long_runs";
    case DataKind::EveryByte: return "every_byte";
    }
    return "?";
}

static void AppendText(Bytes &out, size_t size, std::mt19937 &rng)
{
    static const char *const Words[] = {
        "le",     "la",      "les",        "de",           "des",       "un",      "une",
        "et",     "fichier", "dossier",    "installation", "programme", "licence", "the",
        "of",     "and",     "to",         "in",           "archive",   "entry",   "data",
        "is",     "written", "under",      "destination",  "folder",    "Windows", "extraction",
        "erreur", "CRC",     "compressed", "stream",       "block",     "window",  "byte",
        "bytes",  "length",  "distance",   "code",         "table",     "with",    "without",
        "for",    "each",    "every",      "which",        "that",      "from",    "this"};
    const size_t wordCount = sizeof Words / sizeof Words[0];
    // Favours the words at the front of the list, so some recur far more often than others; the
    // remainder below brings large picks back into range.
    std::geometric_distribution<size_t> pick(0.12);
    size_t column = 0;
    bool capital = true;
    while (out.size() < size) {
        std::string word = Words[pick(rng) % wordCount];
        if (capital)
            word[0] = (char)toupper((unsigned char)word[0]);
        capital = false;
        if (rng() % 9 == 0) {
            word += rng() % 3 == 0 ? "." : ",";
            capital = word.back() == '.';
        }
        if (column + word.size() > 72) {
            out.push_back('\n');
            column = 0;
        } else if (column > 0) {
            out.push_back(' ');
            column++;
        }
        out.insert(out.end(), word.begin(), word.end());
        column += word.size();
    }
    // The last word may overshoot, so the text is cut to size, perhaps within a word.
    out.resize(size);
}

/* Something like an executable: tables of little-endian words that grow
 * slowly, short recurring instruction-like patterns, and some noise. */
static void AppendBinary(Bytes &out, size_t size, std::mt19937 &rng)
{
    static const uint8_t Patterns[][6] = {{0x48, 0x89, 0xE5, 0x41, 0x57, 0x41},
                                          {0xE8, 0x00, 0x00, 0x00, 0x00, 0x90},
                                          {0x48, 0x8B, 0x45, 0xF8, 0x48, 0x83},
                                          {0x0F, 0x1F, 0x44, 0x00, 0x00, 0xC3}};
    uint32_t address = 0x401000;
    while (out.size() < size) {
        switch (rng() % 4) {
        case 0:
            // Each word is at most 63 above the one before, so the upper bytes mostly repeat at a
            // distance of 4.
            for (int i = 0; i < 8; i++) {
                address += rng() % 64;
                for (int b = 0; b < 4; b++)
                    out.push_back((uint8_t)(address >> (8 * b)));
            }
            break;
        case 1:
        case 2: {
            const uint8_t *p = Patterns[rng() % 4];
            out.insert(out.end(), p, p + 6);
            out.push_back((uint8_t)(rng() % 16));
            break;
        }
        default:
            for (int i = 0, n = (int)(rng() % 12); i < n; i++)
                out.push_back((uint8_t)rng());
        }
    }
    out.resize(size);
}

Bytes SampleData(DataKind kind, size_t size, uint32_t seed)
{
    // Mixing in the kind gives kinds with the same seed different sequences.
    std::mt19937 rng(seed * 7919u + (uint32_t)kind);
    Bytes out;
    // The spare room covers what the text and binary makers append past size before they cut it
    // back.
    out.reserve(size + 64);
    switch (kind) {
    case DataKind::Text: AppendText(out, size, rng); break;
    case DataKind::Binary: AppendBinary(out, size, rng); break;
    case DataKind::Random:
        for (size_t i = 0; i < size; i++)
            out.push_back((uint8_t)rng());
        break;
    case DataKind::Zeros: out.assign(size, 0); break;
    case DataKind::LongRuns:
        while (out.size() < size) {
            // About one run in eight has 300 to 5299 bytes, well past the 258 a single match can
            // cover.
            size_t run = rng() % 8 == 0 ? 300 + rng() % 5000 : 1 + rng() % 300;
            out.insert(out.end(), std::min(run, size - out.size()), (uint8_t)rng());
        }
        break;
    case DataKind::EveryByte: {
        /* Every 256 bytes a permutation of all byte values. */
        uint8_t permutation[256];
        for (int i = 0; i < 256; i++)
            permutation[i] = (uint8_t)i;
        std::shuffle(permutation, permutation + 256, rng);
        // The XOR value changes every 4096 bytes, a multiple of 256, so each full block of 256
        // stays a permutation while the data does not repeat unchanged throughout.
        for (size_t i = 0; i < size; i++)
            out.push_back(permutation[i % 256] ^ (uint8_t)(i >> 12));
        break;
    }
    }
    return out;
}
