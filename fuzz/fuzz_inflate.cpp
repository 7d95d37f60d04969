/* fuzz_inflate: libFuzzer target over the Inflater, with zlib as the oracle.
 *
 * Each input is one entry's compressed data.  Whatever it holds, the
 * Inflater must not crash or trip the sanitizers, must never read the
 * archive past the entry, and its CRC must cover exactly what it wrote.
 * When zlib's raw inflate accepts the input as a complete stream, the
 * Inflater must write the same bytes and take the same number of input
 * bytes.  (The Inflater accepts more than zlib: an incomplete distance
 * code, HLIT or HDIST of 30 and 31, a match reaching before the start;
 * those inputs are only checked for safety.) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <zlib.h>

#include "../stub/SFXinflt/SFXinflt.h"
#include "../stub/archive/SFXarch.h"
#include "../stub/archive/SFXstream.h"
#include "../stub/platform/posix/PosixHost.h"

typedef std::vector<uint8_t> Bytes;

/* Beyond this zlib's output is not compared (1,032:1 at most, so only
 * inputs of many KiB get there). */
static const size_t OracleLimit = 8u << 20;

static void Fail(const char *what)
{
    fprintf(stderr, "fuzz_inflate: %s\n", what);
    abort();
}

/* zlib's verdict: true when the input holds a complete raw stream, with
 * its output and the bytes it took. */
static bool ZlibInflate(const uint8_t *data, size_t size, Bytes &out, size_t &taken)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = (uInt)size;
    uint8_t chunk[1 << 15];
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < OracleLimit) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    taken = z.total_in;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* The entry between a header-like lead and the next header. */
    Bytes file(5, 'L');
    file.insert(file.end(), data, data + size);
    file.insert(file.end(), 16, 'G');

    Bytes ours;
    MemoryState memory = MemoryState();
    ArchiveReader reader;
    OpenArchive(&reader, HostOpenMemory(file.data(), file.size()), &memory);
    SeekArchive(&reader, 5);
    FileHandle sink = HostCreateMemorySink(&ours);
    EntryStream stream;
    BeginEntryStream(&stream, &reader, (uint32_t)size, 0, sink);
    InflateSource source;
    InflateSink output;
    EntryStreamForInflater(&stream, &source, &output);
    static Inflater state;
    static uint8_t window[InflateWindowSize];
    Inflate(&state, window, &source, &output);
    uint32_t left = EntryBytesLeft(&stream);
    uint32_t entryCrc = EntryCrc(&stream);
    EndEntryStream(&stream);
    Bytes rest(file.size());
    uint32_t unread = ReadArchive(&reader, rest.data(), (uint32_t)rest.size());
    PlatformClose(sink);
    CloseArchive(&reader);

    if (file.size() - unread > 5 + size)
        Fail("read past the entry");
    if ((size_t)left > size)
        Fail("bytes left out of range");
    uint32_t crc = (uint32_t)crc32(0, ours.data(), (uInt)ours.size());
    if (entryCrc != crc)
        Fail("the running CRC does not cover what was written");

    Bytes theirs;
    size_t taken = 0;
    if (!ZlibInflate(data, size, theirs, taken) || theirs.size() >= OracleLimit)
        return 0;
    if (ours != theirs)
        Fail("output differs from zlib's");
    if (size - (size_t)left != taken)
        Fail("took a different number of bytes than zlib");
    return 0;
}
