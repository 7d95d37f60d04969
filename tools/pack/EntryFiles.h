/* EntryFiles: the packer's reading of an input file that becomes an
 * entry: whole, or in pieces of a bounded size, each folded into the
 * entry's CRC-32; the file must hold exactly the size it had when it was
 * listed, or the packing is refused. */
#ifndef PACK_ENTRY_FILES_H
#define PACK_ENTRY_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "PackEntry.h"
#include "ZipRecords.h"

/* The pieces large files are read and written in. */
const size_t PieceSize = 1u << 20;

struct HostReader {
    FILE *file = nullptr;
    const PackEntry *entry = nullptr;
};

HostReader OpenEntryFile(const PackEntry &entry);
/* The next piece; the file must hold exactly the size it had when listed. */
size_t ReadPiece(HostReader &r, uint8_t *buffer, size_t want, uint64_t done);
void CloseReader(HostReader &r);

/* An open input file, closed on every path out (a refusal unwinds). */
struct ReaderGuard {
    HostReader &r;
    ~ReaderGuard() { CloseReader(r); }
};

std::vector<uint8_t> ReadWholeFile(const PackEntry &entry);
/* Reads a file in pieces of at most pieceSize bytes, folds each into crc,
 * and hands it to use (with whether it is the last) until use returns
 * false.  Only one piece is in memory. */
template <typename Use>
void ReadInPieces(const PackEntry &entry, size_t pieceSize, uint32_t &crc, Use use)
{
    HostReader r = OpenEntryFile(entry);
    ReaderGuard guard{r};
    std::vector<uint8_t> piece((size_t)std::min<uint64_t>(pieceSize, entry.hostSize));
    crc = 0;
    for (uint64_t done = 0; done < entry.hostSize;) {
        size_t n = ReadPiece(r, piece.data(), (size_t)std::min<uint64_t>(pieceSize, entry.hostSize - done), done);
        crc = Crc32Of(piece.data(), n, crc);
        done += n;
        if (!use(piece.data(), n, done == entry.hostSize))
            break;
    }
}

/* The CRC-32 of a whole file: an encrypted entry's header carries it
 * before the data. */
uint32_t CrcOfFile(const PackEntry &entry);

#endif
