/* InstallerWriter: one entry at a time, read, compress, encrypt, append; only
 * the central directory is kept in memory until the end.
 *
 * This file sequences an entry's writing: its local header written first
 * with what is known and again once its data is, its data read
 * (EntryFiles), compressed (Deflating) or stored, and encrypted, into the
 * temporary output (OutputFile).  Memory stays bounded whatever the
 * inputs.  An entry is stored when deflating does not make it smaller.
 * Data taken from an input ZIP is copied as it is, in pieces, after the
 * installer's own decoder has checked it. */
#include "InstallerWriter.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "Deflating.h"
#include "Encryption.h"
#include "EntryFiles.h"
#include "HostFiles.h"
#include "InputZip.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

const uint64_t LargestEntry = 0xFFFFFFFFull; /* sizes are 32-bit without Zip64 */

void SetTime(EntryHeader &h, const WriterSettings &s, time_t modified)
{
    DosTimeOf(s.hasEpoch ? s.epoch : modified, h.dosTime, h.dosDate);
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

void FinishOutput(Output &out, uint32_t archiveStart, uint32_t installerSize)
{
    std::vector<uint8_t> stamp;
    PutLittle32(stamp, installerSize);
    SeekOutput(out, archiveStart - 8);
    WriteBytes(out, stamp.data(), stamp.size());
    PlaceOutput(out);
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

WriterResult WriteInstaller(const WriterSettings &s, const std::vector<PackEntry> &entries)
{
    uint64_t totalInput = 0;
    for (const PackEntry &e : entries)
        totalInput += EntryInputBytes(e);
    ProgressStart(totalInput);

    Output out = OpenPartialOutput(s.output, s.target.empty() ? s.output : s.target);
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
