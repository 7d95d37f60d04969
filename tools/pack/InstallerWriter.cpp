/* InstallerWriter: one entry at a time, read, compress, encrypt, append; only
 * the central directory is kept in memory until the end.
 *
 * Memory stays bounded whatever the inputs: an entry up to WholeEntryLimit
 * is compressed in one piece, with libdeflate at its strongest level (the
 * smallest output).  A larger one is read in pieces of that size, each
 * compressed by libdeflate on its own, and the pieces are joined into one
 * deflate stream (PieceForJoining says how), so only one piece and its
 * output are in memory at a time.  Where libdeflate is not built in (the
 * Windows packer: it is not packaged for MinGW), zlib's deflate at level 9
 * does both, streaming the large entries.  Either way an entry is stored
 * when deflating does not make it smaller.  Data taken from an input ZIP is copied as it is, in
 * pieces, after the installer's own decoder has checked it. */
#include "InstallerWriter.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>

#ifdef SFX_PACK_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "Encryption.h"
#include "HostFiles.h"
#include "InputZip.h"
#include "Progress.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

const uint64_t LargestEntry = 0xFFFFFFFFull; /* sizes are 32-bit without Zip64 */
const size_t PieceSize = 1u << 20;

/* The temporary file's path, as a C string the signal handler may use. */
char PartialPath[4096];

void RemovePartialOnSignal(int signal)
{
#ifdef _WIN32
    if (PartialPath[0] != 0)
        remove(PartialPath);
#else
    if (PartialPath[0] != 0)
        unlink(PartialPath); /* safe in a signal handler, unlike remove */
#endif
    _exit(128 + signal);
}

/* Entries larger than this are compressed as a stream.  The hidden variable
 * SFX_PACK_WHOLE_LIMIT lowers it, so that the tests reach the streaming
 * path with small files. */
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

struct Output {
    FILE *file = nullptr;
    std::string path;   /* the output as the publisher named it */
    std::string target; /* what the finished file is renamed to */
    uint64_t position = 0;
};

void WriteBytes(Output &out, const void *data, size_t size)
{
    if (size > 0 && fwrite(data, 1, size, out.file) != size)
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    out.position += size;
}

void SeekOutput(Output &out, uint64_t position)
{
    fflush(out.file);
    if (!SeekHostFile(out.file, position))
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    out.position = position;
}

/* The installer's size with one more entry; refuses when it reaches 4 GiB. */
void CheckInstallerSize(uint64_t bytes, const PackEntry &entry)
{
    if (bytes > LargestInstaller)
        Refuse("the installer would reach 4 GiB with entry " + Quoted(entry.name) + " (from " + entry.origin +
               "); the installer's size stamp and file positions are 32-bit");
}

void SetTime(EntryHeader &h, const WriterSettings &s, time_t modified)
{
    DosTimeOf(s.hasEpoch ? s.epoch : modified, h.dosTime, h.dosDate);
}

/* ---- Host files ---- */

struct HostReader {
    FILE *file = nullptr;
    const PackEntry *entry = nullptr;
};

HostReader OpenEntryFile(const PackEntry &entry)
{
    HostReader r;
    r.entry = &entry;
    std::string error;
    r.file = OpenHostFile(entry.hostPath, "rb", error);
    if (r.file == nullptr)
        Refuse("cannot read " + Quoted(entry.hostPath) + ": " + error);
    return r;
}

/* The next piece; the file must hold exactly the size it had when listed. */
size_t ReadPiece(HostReader &r, uint8_t *buffer, size_t want, uint64_t done)
{
    size_t got = ReadHostFile(r.file, buffer, want);
    if (ferror(r.file))
        Refuse("cannot read " + Quoted(r.entry->hostPath) + ": " + strerror(errno));
    if (got < want)
        Refuse("cannot read " + Quoted(r.entry->hostPath) + ": it became shorter while being packed");
    if (done + got == r.entry->hostSize) {
        uint8_t extra;
        if (ReadHostFile(r.file, &extra, 1) != 0)
            Refuse("cannot read " + Quoted(r.entry->hostPath) + ": it grew while being packed");
    }
    return got;
}

void CloseReader(HostReader &r)
{
    if (r.file != nullptr)
        fclose(r.file);
    r.file = nullptr;
}

/* An open input file, closed on every path out (a refusal unwinds). */
struct ReaderGuard {
    HostReader &r;
    ~ReaderGuard() { CloseReader(r); }
};

/* ---- Compression ---- */

/* Deflates plain into packed, which must end up smaller than plain;
 * false when it does not. */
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

/* Writes data, encrypted in place first when keys are given. */
void WriteData(Output &out, uint8_t *data, size_t size, CipherKeys *keys)
{
    if (keys != nullptr)
        EncryptBytes(*keys, data, size);
    WriteBytes(out, data, size);
}

bool ShouldEncrypt(const PackEntry &entry, const WriterSettings &s)
{
    return s.encrypt && !entry.folder && !entry.isLicence;
}

/* The local header is written first with what is known, and again once the
 * data is written, when sizes and CRC are. */
struct PendingEntry {
    EntryHeader header;
    uint64_t headerAt = 0;
    size_t headerSize = 0;
    const std::string *utf8Name = nullptr;
};

void BeginEntry(Output &out, PendingEntry &p)
{
    p.headerAt = out.position;
    std::vector<uint8_t> bytes;
    AppendLocalHeader(bytes, p.header, *p.utf8Name);
    p.headerSize = bytes.size();
    WriteBytes(out, bytes.data(), bytes.size());
}

void FinishEntry(Output &out, PendingEntry &p)
{
    uint64_t end = out.position;
    std::vector<uint8_t> bytes;
    AppendLocalHeader(bytes, p.header, *p.utf8Name);
    SeekOutput(out, p.headerAt);
    WriteBytes(out, bytes.data(), bytes.size());
    SeekOutput(out, end);
}

std::vector<uint8_t> ReadWholeFile(const PackEntry &entry)
{
    HostReader r = OpenEntryFile(entry);
    ReaderGuard guard{r};
    std::vector<uint8_t> data((size_t)entry.hostSize);
    if (!data.empty())
        ReadPiece(r, data.data(), data.size(), 0);
    else
        ReadPiece(r, nullptr, 0, 0);
    return data;
}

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
uint32_t CrcOfFile(const PackEntry &entry)
{
    uint32_t crc;
    ReadInPieces(entry, PieceSize, crc, [](uint8_t *, size_t, bool) { return true; });
    return crc;
}

#ifdef SFX_PACK_LIBDEFLATE

/* Where, in a complete raw deflate stream, its final block's header begins
 * and where the stream's last bit ends (bit positions, least significant
 * bit first).  zlib's inflate stops at each block boundary when asked
 * (Z_BLOCK) and tells how many bits of its last byte it left unused. */
bool FindFinalBlock(const uint8_t *data, size_t size, uint64_t &finalHeaderBit, uint64_t &endBit)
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
size_t PieceForJoining(uint8_t *stream, uint64_t finalHeaderBit, uint64_t endBit, bool last)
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

/* A large file stored, read and written in pieces. */
void StoreFileInPieces(Output &out, const PackEntry &entry, CipherKeys *keys, uint32_t &crc)
{
    ReadInPieces(entry, PieceSize, crc, [&](uint8_t *piece, size_t n, bool) {
        WriteData(out, piece, n, keys);
        CheckInstallerSize(out.position, entry);
        return true;
    });
}

void SetVersionNeeded(EntryHeader &h)
{
    h.versionNeeded = (h.method == MethodDeflated || (h.flags & 1) || h.folder) ? 20 : 10;
}

/* A file too large to compress in one piece. */
void WriteLargeFile(Output &out, PendingEntry &p, const PackEntry &entry, const WriterSettings &s, bool encrypt)
{
    uint32_t crcBefore = encrypt ? CrcOfFile(entry) : 0;
    p.header.size = (uint32_t)entry.hostSize;
    p.header.method = s.store ? MethodStored : MethodDeflated;
    if (encrypt)
        p.header.flags |= 1;
    SetVersionNeeded(p.header);
    BeginEntry(out, p);
    uint64_t dataStart = out.position;
    bool store = s.store;
    uint32_t crc = 0;
    while (true) {
        CipherKeys keys;
        if (encrypt) {
            uint8_t header[EncryptionHeaderSize];
            keys = StartEncryption(s.password, crcBefore, header);
            WriteBytes(out, header, sizeof header);
        }
        if (store) {
            StoreFileInPieces(out, entry, encrypt ? &keys : nullptr, crc);
            break;
        }
        if (DeflateFileInPieces(out, entry, encrypt ? &keys : nullptr, crc))
            break;
        store = true;
        SeekOutput(out, dataStart);
        if (!TruncateHostFile(out.file, dataStart))
            Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    }
    if (encrypt && crc != crcBefore)
        Refuse("cannot read " + Quoted(entry.hostPath) + ": it changed while being packed");
    p.header.method = store ? MethodStored : MethodDeflated;
    p.header.crc = crc;
    p.header.packedSize = (uint32_t)(out.position - dataStart);
    SetVersionNeeded(p.header);
    FinishEntry(out, p);
}

/* An entry of an input ZIP keeps its data and flags; an encrypted one whose
 * check byte comes from the time keeps flag bit 3 and its time.  One that
 * the publisher's password opens is decrypted and encrypted again like
 * every other entry, with its check byte from the CRC, which every ZIP
 * tool reads without a data descriptor. */
void WriteZipEntry(Output &out, PendingEntry &p, const PackEntry &entry, const WriterSettings &s)
{
    const ZipEntryData &z = entry.zip;
    VerifyZipEntryData(entry);
    bool encrypted = (z.flags & 1) != 0;
    bool reopened = encrypted && s.encrypt && ZipEntryDecodes(entry, &s.password);
    bool keepsOwnEncryption = encrypted && !reopened;
    bool addEncryption = ShouldEncrypt(entry, s) && !keepsOwnEncryption;
    p.header.method = z.method;
    p.header.crc = z.crc;
    p.header.size = z.size;
    p.header.flags |= (uint16_t)(z.flags & (keepsOwnEncryption ? 0x0F : 0x06));
    if (addEncryption)
        p.header.flags |= 1;
    p.header.packedSize = z.packedSize + (addEncryption && !reopened ? EncryptionHeaderSize : 0);
    bool checkByteFromTime = keepsOwnEncryption && (z.flags & 8) != 0;
    if (checkByteFromTime || !s.hasEpoch) {
        p.header.dosTime = z.dosTime;
        p.header.dosDate = z.dosDate;
    } else {
        SetTime(p.header, s, 0);
    }
    if (keepsOwnEncryption && entry.isLicence)
        Warn("entry " + Quoted(entry.name) + " of " + entry.origin +
             " is encrypted, and the installer does not show an encrypted licence");
    else if (keepsOwnEncryption)
        Warn("entry " + Quoted(entry.name) + " of " + entry.origin + " stays encrypted with its own password" +
             (s.encrypt ? " (the one given does not open it)" : "") +
             (checkByteFromTime ? "; its flag bit 3 stays, so Info-ZIP unzip will refuse the installer" : ""));
    SetVersionNeeded(p.header);
    BeginEntry(out, p);

    std::string error;
    FILE *in = OpenHostFile(z.zipPath, "rb", error);
    if (in == nullptr || !SeekHostFile(in, z.dataOffset)) {
        if (in != nullptr)
            fclose(in);
        Refuse("cannot read " + entry.origin + ": " + (error.empty() ? "cannot seek in it" : error));
    }
    HostReader reader;
    reader.file = in;
    ReaderGuard guard{reader};
    uint64_t left = z.packedSize;
    CipherKeys inKeys, outKeys;
    if (reopened) {
        uint8_t header[EncryptionHeaderSize];
        ReadHostFile(in, header, sizeof header);
        OpenEncryption(s.password, header, z.flags, z.crc, z.dosTime, inKeys);
        left -= EncryptionHeaderSize;
    }
    if (addEncryption) {
        uint8_t header[EncryptionHeaderSize];
        outKeys = StartEncryption(s.password, z.crc, header);
        WriteBytes(out, header, sizeof header);
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[PieceSize]);
    while (left > 0) {
        size_t want = (size_t)std::min<uint64_t>(PieceSize, left);
        if (ReadHostFile(in, buffer.get(), want) != want)
            Refuse("cannot read " + entry.origin + ": it changed while being packed");
        if (reopened)
            DecryptBytes(inKeys, buffer.get(), want);
        WriteData(out, buffer.get(), want, addEncryption ? &outKeys : nullptr);
        left -= want;
    }
}

/* Bytes a ZIP entry will take at least, known before its data is read, so
 * that an input too large is refused without reading it. */
uint64_t KnownPackedBytes(const PackEntry &entry, const WriterSettings &s)
{
    if (entry.source != EntrySource::ZipEntry)
        return 0;
    bool addsHeader = ShouldEncrypt(entry, s) && !(entry.zip.flags & 1);
    return LocalHeaderSize + entry.storedName.size() + entry.zip.packedSize + (addsHeader ? EncryptionHeaderSize : 0);
}

void WriteEntry(Output &out, PendingEntry &p, const PackEntry &entry, const WriterSettings &s)
{
    p.header.name = entry.storedName;
    p.header.flags = entry.storedUtf8 ? Utf8NameFlag : 0;
    p.header.folder = entry.folder;
    p.utf8Name = &entry.name;
    if (entry.source == EntrySource::ZipEntry) {
        WriteZipEntry(out, p, entry, s);
        return;
    }
    SetTime(p.header, s, entry.modified);
    if (entry.folder) {
        SetVersionNeeded(p.header);
        BeginEntry(out, p);
        return;
    }
    bool encrypt = ShouldEncrypt(entry, s);
    if (entry.source == EntrySource::HostFile && entry.hostSize >= LargestEntry)
        Refuse("entry " + Quoted(entry.name) + " (from " + entry.origin +
               ") is 4 GiB or larger, which needs Zip64; the installer cannot read Zip64 entries");
    if (entry.source == EntrySource::HostFile && entry.hostSize > WholeEntryLimit()) {
        WriteLargeFile(out, p, entry, s, encrypt);
        return;
    }
    std::vector<uint8_t> plain = entry.source == EntrySource::HostFile ? ReadWholeFile(entry) : entry.bytes;
    /* The header's fields are final before it is written here. */
    EntryHeader &h = p.header;
    h.crc = Crc32Of(plain.data(), plain.size());
    h.size = (uint32_t)plain.size();
    std::vector<uint8_t> packed;
    bool deflated = !s.store && DeflateWhole(plain, packed);
    std::vector<uint8_t> &data = deflated ? packed : plain;
    h.method = deflated ? MethodDeflated : MethodStored;
    h.packedSize = (uint32_t)data.size() + (encrypt ? EncryptionHeaderSize : 0);
    if (encrypt)
        h.flags |= 1;
    SetVersionNeeded(h);
    BeginEntry(out, p);
    if (encrypt) {
        uint8_t header[EncryptionHeaderSize];
        CipherKeys keys = StartEncryption(s.password, h.crc, header);
        WriteBytes(out, header, sizeof header);
        WriteData(out, data.data(), data.size(), &keys);
    } else {
        WriteBytes(out, data.data(), data.size());
    }
}

Output OpenPartialOutput(const std::string &output, const std::string &target)
{
    std::string partial = target + ".partial-" + std::to_string(ProcessId());
    if (partial.size() >= sizeof PartialPath)
        Refuse("the output path " + Quoted(output) + " is too long");
    Output out;
    out.path = output;
    out.target = target;
    std::string error;
    strcpy(PartialPath, partial.c_str());
    out.file = CreateHostFile(partial, error);
    if (out.file == nullptr) {
        PartialPath[0] = 0;
        Refuse("cannot write " + Quoted(output) + ": " + error);
    }
    signal(SIGINT, RemovePartialOnSignal);
    signal(SIGTERM, RemovePartialOnSignal);
#ifdef SIGHUP
    signal(SIGHUP, RemovePartialOnSignal);
#endif
    return out;
}

FILE *OpenOutputFile = nullptr;

void FinishOutput(Output &out, uint32_t archiveStart, uint32_t installerSize)
{
    std::vector<uint8_t> stamp;
    PutLittle32(stamp, installerSize);
    SeekOutput(out, archiveStart - 8);
    WriteBytes(out, stamp.data(), stamp.size());
    OpenOutputFile = nullptr;
    if (fclose(out.file) != 0) {
        out.file = nullptr;
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    }
    out.file = nullptr;
    /* Checked again: what was a file or nothing when the packer started
     * may have been replaced by a device or a FIFO while it packed. */
    OutputPlace place = InspectOutputPath(out.target);
    if (place.kind == OutputKind::NotAFile || place.kind == OutputKind::Folder)
        Refuse("the output " + Quoted(out.path) + " became " +
               (place.kind == OutputKind::Folder ? std::string("a folder") : place.what) +
               " while the installer was written; it was left as it is");
    std::string error;
    if (!RenameReplacing(PartialPath, out.target, error))
        Refuse("cannot write " + Quoted(out.path) + ": " + error);
    PartialPath[0] = 0;
}

} // namespace

uint64_t EntryInputBytes(const PackEntry &entry)
{
    switch (entry.source) {
    case EntrySource::HostFile: return entry.hostSize;
    case EntrySource::Memory: return entry.bytes.size();
    case EntrySource::ZipEntry: return entry.zip.packedSize;
    }
    return 0;
}

void DiscardPartialOutput()
{
    if (OpenOutputFile != nullptr)
        fclose(OpenOutputFile);
    OpenOutputFile = nullptr;
    if (PartialPath[0] != 0)
        RemoveHostFile(PartialPath);
    PartialPath[0] = 0;
}

WriterResult WriteInstaller(const WriterSettings &s, const std::vector<PackEntry> &entries)
{
    uint64_t totalInput = 0;
    for (const PackEntry &e : entries)
        totalInput += EntryInputBytes(e);
    ProgressStart(totalInput);

    Output out = OpenPartialOutput(s.output, s.target.empty() ? s.output : s.target);
    OpenOutputFile = out.file;
    WriteBytes(out, s.image.data(), s.image.size());
    if (s.image.size() + 8 != s.archiveStart)
        Refuse("the stub image is " + std::to_string(s.image.size()) + " bytes, but its archive starts at " +
               std::to_string(s.archiveStart));
    const uint8_t stampAndWord[8] = {0}; /* the stamp is filled in at the end; the word stays 0 */
    WriteBytes(out, stampAndWord, sizeof stampAndWord);

    std::vector<uint8_t> central;
    uint64_t doneInput = 0;
    /* Within 4 GiB only the count can call for the ZIP64 end record, and
     * the count is known from the start. */
    const uint64_t endBytes = EndRecordsSize(entries.size(), 0, 0);
    for (const PackEntry &entry : entries) {
        ProgressShow(doneInput, entry.name);
        CheckInstallerSize(out.position + KnownPackedBytes(entry, s) + central.size() + endBytes, entry);
        PendingEntry p;
        WriteEntry(out, p, entry, s);
        AppendCentralRecord(central, p.header, (uint32_t)p.headerAt, entry.name);
        CheckInstallerSize(out.position + central.size() + endBytes, entry);
        doneInput += EntryInputBytes(entry);
    }

    std::vector<uint8_t> end;
    uint64_t centralOffset = out.position;
    AppendEndRecords(end, entries.size(), central.size(), centralOffset, centralOffset + central.size());
    WriteBytes(out, central.data(), central.size());
    WriteBytes(out, end.data(), end.size());
    WriterResult result;
    result.installerBytes = out.position;
    result.entries = entries.size();
    FinishOutput(out, s.archiveStart, (uint32_t)result.installerBytes);
    ProgressFinish();
    return result;
}
