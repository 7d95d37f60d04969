/* Deflating: an entry's data compressed, whole or in pieces.
 *
 * An entry up to WholeEntryLimit is compressed in one piece, with
 * libdeflate at its strongest level (the smallest output).  A larger one
 * is read in pieces of that size, each compressed by libdeflate on its
 * own, and the pieces are joined into one deflate stream (PieceForJoining
 * says how), so that only one piece and its output are in memory at a
 * time.  Where libdeflate is not built in (the Windows packer: it is not
 * packaged for MinGW), zlib's deflate at level 9 does both, streaming the
 * large entries. */
#ifndef PACK_DEFLATING_H
#define PACK_DEFLATING_H

#include <stdint.h>

#include <vector>

#include "OutputFile.h"
#include "PackEntry.h"

/* Entries larger than this are compressed as a stream.  The hidden variable
 * SFX_PACK_WHOLE_LIMIT lowers it, so that the tests reach the streaming
 * path with small files. */
uint64_t WholeEntryLimit();
/* Deflates plain into packed, which must end up smaller than plain;
 * false when it does not. */
bool DeflateWhole(const std::vector<uint8_t> &plain, std::vector<uint8_t> &packed);
/* A large file deflated into out as one stream, its CRC-32 into crc;
 * false when the output comes out no smaller than the file (what was
 * written must then be taken back). */
bool DeflateFileInPieces(Output &out, const PackEntry &entry, CipherKeys *keys, uint32_t &crc);

#endif
