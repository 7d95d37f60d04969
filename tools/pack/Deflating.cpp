/* Deflating: whole entries and joined pieces (see Deflating.h). */
#include "Deflating.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <memory>

#ifdef SFX_PACK_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "EntryFiles.h"
#include "Report.h"

uint64_t WholeEntryLimit()
{
    static uint64_t limit = 0;
    if (limit == 0) {
        limit = 64ull << 20;
        const char *text = getenv("SFX_PACK_WHOLE_LIMIT");
        if (text != nullptr && *text != 0) {
            char *end;
            unsigned long long value = strtoull(text, &end, 10);
            if (*end == 0 && value > 0)
                limit = value;
        }
    }
    return limit;
}

bool DeflateWhole(const std::vector<uint8_t> &plain, std::vector<uint8_t> &packed)
{
    if (plain.size() < 2)
        return false;
    packed.resize(plain.size() - 1);
#ifdef SFX_PACK_LIBDEFLATE
    libdeflate_compressor *c = libdeflate_alloc_compressor(12);
    if (c == nullptr)
        Refuse("out of memory");
    size_t n = libdeflate_deflate_compress(c, plain.data(), plain.size(), packed.data(), packed.size());
    libdeflate_free_compressor(c);
    packed.resize(n);
    return n > 0;
#else
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        Refuse("out of memory");
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = packed.data();
    z.avail_out = (uInt)packed.size();
    int result = deflate(&z, Z_FINISH);
    size_t n = z.total_out;
    deflateEnd(&z);
    packed.resize(n);
    return result == Z_STREAM_END;
#endif
}

#ifdef SFX_PACK_LIBDEFLATE

/* Where, in a complete raw deflate stream, its final block's header begins
 * and where the stream's last bit ends (bit positions, least significant
 * bit first).  zlib's inflate stops at each block boundary when asked
 * (Z_BLOCK) and tells how many bits of its last byte it left unused. */
static bool FindFinalBlock(const uint8_t *data, size_t size, uint64_t &finalHeaderBit, uint64_t &endBit)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        Refuse("out of memory");
    uint8_t sink[1 << 16];
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    finalHeaderBit = 0;
    bool found = false;
    /* inflate stops after each block (mode "next header": data_type has 128)
     * and says whether the block just ended was the last (64). */
    while (true) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        int result = inflate(&z, Z_BLOCK);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        uint64_t bit = (uint64_t)(size - z.avail_in) * 8 - (uint64_t)(z.data_type & 7);
        if ((z.data_type & 128) && (z.data_type & 64)) {
            endBit = bit;
            found = true;
            break;
        }
        if (z.data_type & 128)
            finalHeaderBit = bit; /* the next block starts here, and may be the last */
        if (result == Z_STREAM_END)
            break;
    }
    inflateEnd(&z);
    return found;
}

/* The bytes of one piece's stream as it goes into the joined stream: its
 * first endBit bits, the bits after them zero.  A piece that is not the
 * last has its final-block bit cleared and is followed by an empty stored
 * block, not final (three zero header bits, zero bits up to the byte
 * boundary, then LEN 0 and NLEN 0xFFFF), so that the next piece starts on
 * a byte boundary, where its own stored blocks expect their data to be
 * aligned.  Returns the count of bytes, at the start of stream (which has
 * room for 6 more). */
static size_t PieceForJoining(uint8_t *stream, uint64_t finalHeaderBit, uint64_t endBit, bool last)
{
    size_t bytes = (size_t)((endBit + 7) / 8);
    if (endBit % 8 != 0)
        stream[bytes - 1] &= (uint8_t)((1u << (endBit % 8)) - 1);
    if (last)
        return bytes;
    stream[finalHeaderBit / 8] &= (uint8_t) ~(1u << (finalHeaderBit % 8));
    size_t withHeader = (size_t)((endBit + 3 + 7) / 8);
    for (size_t i = bytes; i < withHeader; i++)
        stream[i] = 0;
    const uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    memcpy(stream + withHeader, emptyStored, sizeof emptyStored);
    return withHeader + sizeof emptyStored;
}

/* A large file as one deflate stream made of pieces, each compressed by
 * libdeflate at its strongest level on its own: a piece's stream is a
 * sequence of complete blocks, so with the final-block bit of its last
 * block cleared, and an empty stored block behind it, the next piece's
 * blocks can follow (PieceForJoining).  Only a piece and its output are in
 * memory at a time; each piece starts with an empty window and costs at
 * most 6 bytes of joint.  Returns false when the output comes out no smaller than the file. */
bool DeflateFileInPieces(Output &out, const PackEntry &entry, CipherKeys *keys, uint32_t &crc)
{
    size_t pieceSize = (size_t)WholeEntryLimit();
    libdeflate_compressor *c = libdeflate_alloc_compressor(12);
    if (c == nullptr)
        Refuse("out of memory");
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> owned(c, libdeflate_free_compressor);
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(c, pieceSize) + 8);
    uint64_t dataStart = out.position;
    bool smaller = true;
    ReadInPieces(entry, pieceSize, crc, [&](uint8_t *piece, size_t n, bool last) {
        size_t size = libdeflate_deflate_compress(c, piece, n, packed.data(), packed.size());
        uint64_t finalHeaderBit, endBit;
        if (size == 0 || !FindFinalBlock(packed.data(), size, finalHeaderBit, endBit))
            Refuse("the compressor failed on " + Quoted(entry.hostPath));
        WriteData(out, packed.data(), PieceForJoining(packed.data(), finalHeaderBit, endBit, last), keys);
        CheckInstallerSize(out.position, entry);
        smaller = out.position - dataStart < entry.hostSize;
        return smaller;
    });
    return smaller;
}

#else

/* A large file as one zlib deflate stream at level 9, fed in pieces.
 * Returns false when the output comes out no smaller than the file. */
bool DeflateFileInPieces(Output &out, const PackEntry &entry, CipherKeys *keys, uint32_t &crc)
{
    std::unique_ptr<uint8_t[]> packed(new uint8_t[PieceSize]);
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        Refuse("out of memory");
    std::unique_ptr<z_stream, int (*)(z_stream *)> owned(&z, deflateEnd);
    uint64_t dataStart = out.position;
    bool smaller = true;
    ReadInPieces(entry, PieceSize, crc, [&](uint8_t *piece, size_t n, bool last) {
        z.next_in = piece;
        z.avail_in = (uInt)n;
        do {
            z.next_out = packed.get();
            z.avail_out = (uInt)PieceSize;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            WriteData(out, packed.get(), PieceSize - z.avail_out, keys);
        } while (z.avail_out == 0);
        CheckInstallerSize(out.position, entry);
        smaller = out.position - dataStart < entry.hostSize;
        return smaller;
    });
    return smaller;
}

#endif
