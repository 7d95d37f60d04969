/* inflate_bench: throughput of the Inflater against zlib and libdeflate, and
 * of CrcUpdateBuffer against zlib's crc32(), in one process on the same data.
 *
 * The Inflater runs as the extractor runs it: compressed bytes come through
 * the entry stream's source from a read handle (over memory here), output
 * goes through its sink to a write handle (collecting into memory) with the
 * CRC-32 folded in.  zlib (raw inflate, one call into one buffer) and libdeflate
 * (whole-buffer decompression) decode the very same raw DEFLATE streams.
 * A second column times the same decoder built with the stub's size flags
 * (inflate_size_build.h).  Each figure is the median of seven runs, the
 * decoders taking turns, in MB/s
 * of decompressed output (1 MB = 10^6 bytes).  See bench/README.md for how
 * the corpora are built.  "inflate_bench SIZE --streams FOLDER" only writes
 * the streams, for inflate_i686.py, which times the i686 image's build. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../stub/SFXinflt/SFXinflt.h"
#include "../stub/archive/SFXarch.h"
#include "../stub/archive/SFXcrc.h"
#include "../stub/archive/SFXstream.h"
#include "../stub/platform/posix/PosixHost.h"
#include "inflate_size_build.h"

typedef std::vector<uint8_t> Bytes;

static const size_t DefaultCorpusBytes = 32u << 20;
static const int Runs = 7;

static double Now()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* The median time of each piece of work, run in turn round after round, so
 * that a change in the machine's load while they run touches them all
 * alike and leaves their ratios alone. */
static std::vector<double> MedianSeconds(const std::vector<std::function<void()>> &works)
{
    std::vector<std::vector<double>> times(works.size());
    for (int i = 0; i < Runs; i++) {
        for (size_t w = 0; w < works.size(); w++) {
            double start = Now();
            works[w]();
            times[w].push_back(Now() - start);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[Runs / 2]);
    }
    return medians;
}

/* ---- Corpora ---- */

static void ListFiles(const std::string &folder, std::vector<std::string> &files)
{
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(path, files);
        else if (S_ISREG(st.st_mode))
            files.push_back(path);
    }
}

static bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

static bool IsElf(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char magic[4] = {0};
    size_t got = fread(magic, 1, 4, f);
    fclose(f);
    return got == 4 && memcmp(magic,
                              "\x7F"
                              "ELF",
                              4) == 0;
}

/* Appends whole files, in sorted path order, until limit bytes are held. */
static void AppendFiles(const std::vector<std::string> &files, size_t limit, Bytes &out,
                        const std::function<bool(const std::string &)> &accept)
{
    std::vector<char> buffer(1 << 16);
    for (const std::string &path : files) {
        if (out.size() >= limit)
            break;
        if (!accept(path))
            continue;
        FILE *f = fopen(path.c_str(), "rb");
        if (f == nullptr)
            continue;
        size_t n;
        while (out.size() < limit && (n = fread(buffer.data(), 1, buffer.size(), f)) > 0)
            out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(n, limit - out.size()));
        fclose(f);
    }
}

static Bytes TextCorpus(size_t limit)
{
    std::vector<std::string> files;
    ListFiles("/usr/share/common-licenses", files);
    ListFiles("/usr/include", files);
    Bytes out;
    AppendFiles(files, limit, out, [](const std::string &p) {
        return p.find("common-licenses") != std::string::npos || EndsWith(p, ".h") || EndsWith(p, ".hpp");
    });
    return out;
}

static Bytes BinaryCorpus(size_t limit)
{
    std::vector<std::string> files;
    ListFiles("/usr/bin", files);
    ListFiles("/usr/lib/x86_64-linux-gnu", files);
    ListFiles("/usr/lib", files);
    Bytes out;
    AppendFiles(files, limit, out, IsElf);
    return out;
}

/* Slices of 64 KiB taken in turn from the text corpus, the binary corpus
 * and the files under /usr/share (documentation, gzip-compressed manual
 * pages and changelogs, message catalogues, icons): what an installer
 * typically carries, with stretches that barely compress. */
static Bytes MixedCorpus(size_t limit, const Bytes &text, const Bytes &binary)
{
    std::vector<std::string> files;
    ListFiles("/usr/share/doc", files);
    ListFiles("/usr/share/man", files);
    ListFiles("/usr/share/locale", files);
    ListFiles("/usr/share/icons", files);
    Bytes share;
    AppendFiles(files, limit, share, [](const std::string &) { return true; });
    const Bytes *sources[3] = {&text, &binary, &share};
    const size_t slice = 1 << 16;
    Bytes out;
    for (size_t offset = 0; out.size() < limit; offset += slice) {
        bool any = false;
        for (const Bytes *source : sources) {
            if (offset >= source->size())
                continue;
            size_t n = std::min({slice, source->size() - offset, limit - out.size()});
            out.insert(out.end(), source->begin() + offset, source->begin() + offset + n);
            any = true;
        }
        if (!any)
            break;
    }
    return out;
}

/* ---- Compressors (raw DEFLATE) ---- */

static Bytes ZlibDeflate(const Bytes &input, int level)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, input.size()));
    z.next_in = const_cast<uint8_t *>(input.data());
    z.avail_in = (uInt)input.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

static Bytes LibdeflateDeflate(const Bytes &input, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, input.size()));
    out.resize(libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

/* ---- Decoders ---- */

/* One stream through the -O2 build, in a state and window allocated for
 * the call, as the extractor allocates them per entry (and as
 * InflateAsShipped does for the size build). */
static void InflateAsBuilt(const InflateSource *source, const InflateSink *sink)
{
    Inflater *state = (Inflater *)malloc(sizeof(Inflater));
    uint8_t *window = (uint8_t *)malloc(InflateWindowSize);
    Inflate(state, window, source, sink);
    free(window);
    free(state);
}

/* Decodes stream with inflate, from a read handle over memory through the
 * entry stream's source and sink to out; with out null, to a handle that
 * drops the bytes: the decoding and the CRC-32 without the copy into the
 * output handle, which the peers do not make either. */
static void RunInflater(void (*inflate)(const InflateSource *, const InflateSink *), const Bytes &stream, Bytes *out,
                        uint32_t &crc)
{
    if (out != nullptr)
        out->clear();
    MemoryState memory = MemoryState();
    ArchiveReader reader;
    OpenArchive(&reader, HostOpenMemory(stream.data(), stream.size()), &memory);
    FileHandle sink = HostCreateMemorySink(out);
    EntryStream entry;
    BeginEntryStream(&entry, &reader, (int32_t)stream.size(), 0, sink);
    InflateSource source;
    InflateSink output;
    EntryStreamForInflater(&entry, &source, &output);
    inflate(&source, &output);
    crc = EntryCrc(&entry);
    EndEntryStream(&entry);
    PlatformClose(sink);
    CloseArchive(&reader);
}

static bool RunZlib(const Bytes &stream, Bytes &out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = (uInt)stream.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.total_out == out.size();
}

static bool RunLibdeflate(libdeflate_decompressor *d, const Bytes &stream, Bytes &out)
{
    size_t got = 0;
    return libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got) ==
               LIBDEFLATE_SUCCESS &&
           got == out.size();
}

/* libdeflate counted like the Inflater, which checks every entry's CRC-32:
 * the decoding, then libdeflate's own CRC-32 over the output. */
static bool RunLibdeflateWithCrc(libdeflate_decompressor *d, const Bytes &stream, Bytes &out, uint32_t &crc)
{
    if (!RunLibdeflate(d, stream, out))
        return false;
    crc = libdeflate_crc32(0, out.data(), out.size());
    return true;
}

static double MBps(size_t bytes, double seconds)
{
    return bytes / seconds / 1e6;
}

static bool BenchCorpus(const char *name, const Bytes &corpus, const char *compressor, const Bytes &stream)
{
    uint32_t expectedCrc = (uint32_t)crc32(0, corpus.data(), (uInt)corpus.size());
    Bytes ours;
    ours.reserve(corpus.size());
    uint32_t crc = 0;
    RunInflater(InflateAsBuilt, stream, &ours, crc);
    if (ours != corpus || crc != expectedCrc) {
        fprintf(stderr, "inflate_bench: the Inflater decoded %s/%s wrongly\n", name, compressor);
        return false;
    }
    RunInflater(InflateAsShipped, stream, &ours, crc);
    if (ours != corpus || crc != expectedCrc) {
        fprintf(stderr, "inflate_bench: the Inflater built for size decoded %s/%s wrongly\n", name, compressor);
        return false;
    }
    RunInflater(InflateAsShipped, stream, nullptr, crc);
    if (crc != expectedCrc) {
        fprintf(stderr, "inflate_bench: the Inflater without the copy decoded %s/%s wrongly\n", name, compressor);
        return false;
    }
    Bytes zout(corpus.size());
    Bytes lout(corpus.size());
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    uint32_t lcrc = 0;
    if (!RunZlib(stream, zout) || !RunLibdeflateWithCrc(d, stream, lout, lcrc) || lcrc != expectedCrc) {
        fprintf(stderr, "inflate_bench: a peer failed on %s/%s\n", name, compressor);
        return false;
    }
    std::vector<double> t =
        MedianSeconds({[&] { RunInflater(InflateAsBuilt, stream, &ours, crc); },
                       [&] { RunInflater(InflateAsShipped, stream, &ours, crc); },
                       [&] { RunInflater(InflateAsShipped, stream, nullptr, crc); }, [&] { RunZlib(stream, zout); },
                       [&] { RunLibdeflate(d, stream, lout); }, [&] { RunLibdeflateWithCrc(d, stream, lout, lcrc); }});
    double tOurs = t[0], tShipped = t[1], tNoCopy = t[2], tZlib = t[3], tLib = t[4], tLibCrc = t[5];
    libdeflate_free_decompressor(d);
    double ours_ = MBps(corpus.size(), tOurs), shipped = MBps(corpus.size(), tShipped);
    double noCopy = MBps(corpus.size(), tNoCopy);
    double zlib_ = MBps(corpus.size(), tZlib), lib_ = MBps(corpus.size(), tLib);
    double libCrc = MBps(corpus.size(), tLibCrc);
    printf("%-7s %-14s %6.1f MB %5.1f%%  %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f   %5.2fx %5.2fx %5.2fx %5.2fx   %5.2f "
           "%5.2f\n",
           name, compressor, corpus.size() / 1e6, 100.0 * stream.size() / corpus.size(), ours_, shipped, noCopy, zlib_,
           lib_, libCrc, ours_ / zlib_, shipped / zlib_, noCopy / zlib_, lib_ / zlib_, shipped / libCrc,
           shipped / lib_);
    return true;
}

static bool BenchCrc(const Bytes &data)
{
    uint32_t expected = (uint32_t)crc32(0, data.data(), (uInt)data.size());
    uint32_t ours = 0;
    uLong theirs = 0;
    /* In 32 KiB pieces, as WriteOutput folds them. */
    auto oursRun = [&] {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t off = 0; off < data.size(); off += 32768)
            CrcUpdateBuffer(data.data() + off, (int32_t)std::min<size_t>(32768, data.size() - off), c);
        ours = c ^ 0xFFFFFFFFu;
    };
    auto zlibRun = [&] {
        uLong c = crc32(0, nullptr, 0);
        for (size_t off = 0; off < data.size(); off += 32768)
            c = crc32(c, data.data() + off, (uInt)std::min<size_t>(32768, data.size() - off));
        theirs = c;
    };
    std::vector<double> t = MedianSeconds({oursRun, zlibRun});
    double tOurs = t[0], tZlib = t[1];
    if (ours != expected || theirs != expected) {
        fprintf(stderr, "inflate_bench: CRC mismatch\n");
        return false;
    }
    printf("\nCRC-32 over %.1f MB: CrcUpdateBuffer %.1f MB/s, zlib crc32() %.1f MB/s, ratio %.2fx\n", data.size() / 1e6,
           MBps(data.size(), tOurs), MBps(data.size(), tZlib), tZlib / tOurs);
    return true;
}

/* Writes the six streams into folder, as CORPUS-zlib6.raw and
 * CORPUS-libdeflate12.raw, with sizes.txt listing each file and the size
 * it decodes to: what inflate_i686.py times the i686 build on. */
static bool WriteStreams(const char *folder, const Bytes &text, const Bytes &binary, const Bytes &mixed)
{
    std::string list = std::string(folder) + "/sizes.txt";
    FILE *sizes = fopen(list.c_str(), "w");
    if (sizes == nullptr) {
        fprintf(stderr, "inflate_bench: cannot write %s\n", list.c_str());
        return false;
    }
    const struct {
        const char *name;
        const Bytes *data;
    } corpora[] = {{"text", &text}, {"binary", &binary}, {"mixed", &mixed}};
    bool ok = true;
    for (const auto &c : corpora) {
        const std::pair<const char *, Bytes> streams[] = {{"zlib6", ZlibDeflate(*c.data, 6)},
                                                          {"libdeflate12", LibdeflateDeflate(*c.data, 12)}};
        for (const auto &stream : streams) {
            std::string name = std::string(c.name) + "-" + stream.first + ".raw";
            FILE *f = fopen((std::string(folder) + "/" + name).c_str(), "wb");
            ok &= f != nullptr && fwrite(stream.second.data(), 1, stream.second.size(), f) == stream.second.size();
            if (f != nullptr)
                ok &= fclose(f) == 0;
            fprintf(sizes, "%s %zu\n", name.c_str(), c.data->size());
        }
    }
    ok &= fclose(sizes) == 0;
    if (!ok)
        fprintf(stderr, "inflate_bench: cannot write the streams into %s\n", folder);
    return ok;
}

int main(int argc, char **argv)
{
    size_t limit = DefaultCorpusBytes;
    if (argc > 1)
        limit = (size_t)strtoul(argv[1], nullptr, 10) << 20;
    Bytes text = TextCorpus(limit);
    Bytes binary = BinaryCorpus(limit);
    Bytes mixed = MixedCorpus(limit, text, binary);
    /* "--streams FOLDER" writes the streams and times nothing. */
    if (argc > 3 && strcmp(argv[2], "--streams") == 0)
        return WriteStreams(argv[3], text, binary, mixed) ? 0 : 1;
    printf("MB/s of decompressed output, median of %d; ratios against zlib.  Inflater: -O2; -Oz: the same\n"
           "decoder built with the stub's size flags, as the stub ships it; nocopy: -Oz, writing to a handle\n"
           "that drops the bytes (the CRC-32 still computed); +crc: libdeflate and libdeflate_crc32 over its\n"
           "output, counted like the Inflater; the last two columns: -Oz against +crc and against libdeflate\n",
           Runs);
    printf("%-7s %-14s %9s %6s  %8s %8s %8s %8s %8s %8s   %6s %6s %6s %6s   %5s %5s\n", "corpus", "stream", "size",
           "ratio", "Inflater", "-Oz", "nocopy", "zlib", "libdefl", "+crc", "ours", "-Oz", "nocopy", "libdefl", "/+crc",
           "/lib");
    bool ok = true;
    const struct {
        const char *name;
        const Bytes *data;
    } corpora[] = {{"text", &text}, {"binary", &binary}, {"mixed", &mixed}};
    /* A second argument keeps one corpus only (text, binary or mixed). */
    for (const auto &c : corpora) {
        if (argc > 2 && strcmp(argv[2], c.name) != 0)
            continue;
        ok &= BenchCorpus(c.name, *c.data, "zlib -6", ZlibDeflate(*c.data, 6));
        ok &= BenchCorpus(c.name, *c.data, "libdeflate -12", LibdeflateDeflate(*c.data, 12));
    }
    ok &= BenchCrc(mixed);
    return ok ? 0 : 1;
}
