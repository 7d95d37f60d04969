/* InstallerWriter: one entry at a time, read, compress, encrypt, append; only
 * the central directory is kept in memory until the end.
 *
 * Compression is libdeflate's strongest level; an entry is stored when
 * deflating does not make it smaller.  Data taken from an input ZIP is
 * copied as it is, after a check that it decodes to its CRC. */
#include "InstallerWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Encryption.h"
#include "InputZip.h"
#include "Progress.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

const int CompressionLevel = 12;
const uint64_t LargestEntry = 0xFFFFFFFFull; /* sizes are 32-bit without Zip64 */

/* The temporary file's path, as a C string the signal handler may use. */
char PartialPath[4096];

/* An entry ready to write: its header fields and its data. */
struct PackedEntry {
    EntryHeader header;
    std::vector<uint8_t> owned;
    const uint8_t *data = nullptr;
};

void RemovePartialOnSignal(int signal)
{
    if (PartialPath[0] != 0)
        unlink(PartialPath);
    _exit(128 + signal);
}

/* The file as it is now; its size may differ from when it was listed. */
std::vector<uint8_t> ReadHostFile(const PackEntry &entry)
{
    int fd = open(entry.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        Refuse("cannot read " + Quoted(entry.hostPath) + ": " + strerror(errno));
    std::vector<uint8_t> data((size_t)st.st_size);
    size_t done = 0;
    ssize_t n = 1;
    while (done < data.size() && n > 0) {
        n = read(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += (size_t)n;
        else if (n < 0 && errno == EINTR)
            n = 1;
    }
    int error = errno;
    close(fd);
    if (n < 0)
        Refuse("cannot read " + Quoted(entry.hostPath) + ": " + strerror(error));
    if (done != data.size())
        Refuse("cannot read " + Quoted(entry.hostPath) + ": it became shorter while being packed");
    return data;
}

void SetTime(EntryHeader &h, const WriterSettings &s, time_t modified)
{
    DosTimeOf(s.hasEpoch ? s.epoch : modified, h.dosTime, h.dosDate);
}

/* Fills in method, sizes and data from plain bytes. */
void CompressPlain(PackedEntry &p, std::vector<uint8_t> plain, bool store, libdeflate_compressor *compressor)
{
    p.header.crc = libdeflate_crc32(0, plain.data(), plain.size());
    p.header.size = (uint32_t)plain.size();
    p.header.method = 0;
    if (!store && plain.size() > 1) {
        std::vector<uint8_t> packed(plain.size() - 1);
        size_t n = libdeflate_deflate_compress(compressor, plain.data(), plain.size(), packed.data(), packed.size());
        if (n > 0) {
            packed.resize(n);
            p.owned.swap(packed);
            p.header.method = 8;
        }
    }
    if (p.header.method == 0)
        p.owned.swap(plain);
    p.header.packedSize = (uint32_t)p.owned.size();
    p.data = p.owned.data();
}

/* An encrypted entry that the publisher's password opens is decrypted, so
 * that it is encrypted again like every other entry: with its check byte
 * from the CRC, which every ZIP tool reads without a data descriptor. */
bool OpenWithPublisherPassword(PackedEntry &p, const PackEntry &entry, const WriterSettings &s)
{
    const ZipEntryData &z = entry.zip;
    std::vector<uint8_t> plain;
    if (!s.encrypt || !DecryptEntryData(s.password, z.packed, z.packedSize, z.flags, z.crc, z.dosTime, plain) ||
        !ZipDataMatches(plain.data(), (uint32_t)plain.size(), z.method, z.size, z.crc))
        return false;
    p.owned.swap(plain);
    p.data = p.owned.data();
    p.header.packedSize = (uint32_t)p.owned.size();
    p.header.flags = (uint16_t)(z.flags & 0x06);
    return true;
}

/* An entry of an input ZIP keeps its data and flags; an encrypted one whose
 * check byte comes from the time keeps flag bit 3 and its time. */
void TakeZipEntry(PackedEntry &p, const PackEntry &entry, const WriterSettings &s)
{
    const ZipEntryData &z = entry.zip;
    VerifyZipEntryData(entry);
    p.header.method = z.method;
    p.header.crc = z.crc;
    p.header.size = z.size;
    p.header.packedSize = z.packedSize;
    p.data = z.packed;
    bool encrypted = (z.flags & 1) != 0;
    bool keepsOwnEncryption = encrypted && !OpenWithPublisherPassword(p, entry, s);
    p.header.flags = (uint16_t)(z.flags & (keepsOwnEncryption ? 0x0F : 0x06));
    bool checkByteFromTime = keepsOwnEncryption && (z.flags & 8) != 0;
    if (checkByteFromTime || !s.hasEpoch) {
        p.header.dosTime = z.dosTime;
        p.header.dosDate = z.dosDate;
    } else {
        SetTime(p.header, s, 0);
    }
    if (keepsOwnEncryption && entry.isLicence)
        Warn("entry " + Quoted(entry.shownName) + " of " + entry.origin +
             " is encrypted, and the installer does not show an encrypted licence");
    else if (keepsOwnEncryption)
        Warn("entry " + Quoted(entry.shownName) + " of " + entry.origin + " stays encrypted with its own password" +
             (s.encrypt ? " (the one given does not open it)" : "") +
             (checkByteFromTime ? "; its flag bit 3 stays, so Info-ZIP unzip will refuse the installer" : ""));
}

void Encrypt(PackedEntry &p, const std::string &password)
{
    std::vector<uint8_t> sealed =
        EncryptEntryData(password, (uint8_t)(p.header.crc >> 24), p.data, p.header.packedSize);
    p.owned.swap(sealed);
    p.data = p.owned.data();
    p.header.packedSize = (uint32_t)p.owned.size();
    p.header.flags |= 1;
}

bool ShouldEncrypt(const PackEntry &entry, const PackedEntry &p, const WriterSettings &s)
{
    return s.encrypt && !entry.folder && !entry.isLicence && (p.header.flags & 1) == 0;
}

PackedEntry PackOne(const PackEntry &entry, const WriterSettings &s, libdeflate_compressor *compressor)
{
    PackedEntry p;
    p.header.name = entry.name;
    p.header.folder = entry.folder;
    if (entry.folder && entry.source != EntrySource::ZipEntry) {
        SetTime(p.header, s, entry.modified);
    } else if (entry.source == EntrySource::ZipEntry) {
        TakeZipEntry(p, entry, s);
    } else {
        if (entry.source == EntrySource::HostFile && entry.hostSize >= LargestEntry)
            Refuse("entry " + Quoted(entry.shownName) +
                   " is 4 GiB or larger, which needs Zip64; "
                   "the installer cannot read Zip64");
        CompressPlain(p, entry.source == EntrySource::HostFile ? ReadHostFile(entry) : entry.bytes, s.store,
                      compressor);
        SetTime(p.header, s, entry.modified);
    }
    if (ShouldEncrypt(entry, p, s))
        Encrypt(p, s.password);
    bool encrypted = (p.header.flags & 1) != 0;
    p.header.versionNeeded = (p.header.method == 8 || encrypted || entry.folder) ? 20 : 10;
    return p;
}

/* The installer's size with one more entry; refuses when it reaches 2 GiB. */
void CheckInstallerSize(uint64_t localBytes, uint64_t centralBytes, const PackEntry &entry)
{
    if (ArchiveStart + localBytes + centralBytes + EndRecordBytes > LargestInstaller)
        Refuse("the installer would reach 2 GiB with entry " + Quoted(entry.shownName) + " (from " + entry.origin +
               "); the installer's file positions are 32-bit");
}

/* Bytes a ZIP entry will take at least, known before its data is read, so
 * that an input too large is refused without reading it. */
uint64_t KnownPackedBytes(const PackEntry &entry, const WriterSettings &s)
{
    if (entry.source != EntrySource::ZipEntry)
        return 0;
    bool addsHeader = s.encrypt && !entry.folder && !entry.isLicence && !(entry.zip.flags & 1);
    return LocalHeaderBytes + entry.name.size() + entry.zip.packedSize + (addsHeader ? EncryptionHeaderSize : 0);
}

FILE *OpenPartialOutput(const std::string &output)
{
    std::string partial = output + ".partial-" + std::to_string(getpid());
    if (partial.size() >= sizeof PartialPath)
        Refuse("the output path " + Quoted(output) + " is too long");
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
    strcpy(PartialPath, partial.c_str());
    signal(SIGINT, RemovePartialOnSignal);
    signal(SIGTERM, RemovePartialOnSignal);
    signal(SIGHUP, RemovePartialOnSignal);
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
    }
    return f;
}

void WriteBytes(FILE *f, const uint8_t *data, size_t size, const std::string &output)
{
    if (size > 0 && fwrite(data, 1, size, f) != size)
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
}

void FinishOutput(FILE *f, const std::string &output, uint32_t installerSize)
{
    std::vector<uint8_t> stamp;
    PutLittle32(stamp, installerSize);
    if (fseek(f, StubImageBytes, SEEK_SET) != 0)
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
    WriteBytes(f, stamp.data(), stamp.size(), output);
    if (fclose(f) != 0)
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
    if (rename(PartialPath, output.c_str()) != 0)
        Refuse("cannot write " + Quoted(output) + ": " + strerror(errno));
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
    if (PartialPath[0] != 0)
        unlink(PartialPath);
    PartialPath[0] = 0;
}

WriterResult WriteInstaller(const WriterSettings &s, const std::vector<PackEntry> &entries)
{
    uint64_t totalInput = 0;
    for (const PackEntry &e : entries)
        totalInput += EntryInputBytes(e);
    ProgressStart(totalInput);

    FILE *out = OpenPartialOutput(s.output);
    WriteBytes(out, s.image.data(), s.image.size(), s.output);
    const uint8_t stampAndWord[8] = {0}; /* the stamp is filled in at the end; the word stays 0 */
    WriteBytes(out, stampAndWord, sizeof stampAndWord, s.output);

    libdeflate_compressor *compressor = libdeflate_alloc_compressor(CompressionLevel);
    std::vector<uint8_t> central;
    uint64_t localBytes = 0, doneInput = 0;
    const uint32_t offsetBase = s.adjustOffsets ? (uint32_t)ArchiveStart : 0u;
    for (const PackEntry &entry : entries) {
        ProgressShow(doneInput, entry.shownName);
        CheckInstallerSize(localBytes + KnownPackedBytes(entry, s), central.size(), entry);
        PackedEntry p = PackOne(entry, s, compressor);
        std::vector<uint8_t> header;
        AppendLocalHeader(header, p.header, entry.shownName);
        AppendCentralRecord(central, p.header, offsetBase + (uint32_t)localBytes, entry.shownName);
        CheckInstallerSize(localBytes + header.size() + p.header.packedSize, central.size(), entry);
        WriteBytes(out, header.data(), header.size(), s.output);
        WriteBytes(out, p.data, p.header.packedSize, s.output);
        localBytes += header.size() + p.header.packedSize;
        doneInput += EntryInputBytes(entry);
    }
    libdeflate_free_compressor(compressor);

    std::vector<uint8_t> end;
    AppendEndRecord(end, (uint32_t)entries.size(), (uint32_t)central.size(), offsetBase + (uint32_t)localBytes);
    WriteBytes(out, central.data(), central.size(), s.output);
    WriteBytes(out, end.data(), end.size(), s.output);
    WriterResult result;
    result.installerBytes = ArchiveStart + localBytes + central.size() + end.size();
    result.entries = entries.size();
    FinishOutput(out, s.output, (uint32_t)result.installerBytes);
    ProgressFinish();
    return result;
}
