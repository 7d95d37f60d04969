/* Entries cut short, and output files that fill up.
 *
 * Every prefix of a valid stream, given as an entry of that size, must end
 * after bounded work (a loop here would hang the test), never read the
 * archive past the entry, and write only a prefix of the true output: the
 * decoder stops before writing anything read from past the end of the
 * data.  A short write must leave the CRC covering only what reached the
 * file, so that a truncated file never verifies. */
#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

#include "../stub/platform/posix/PosixHost.h"
#include "inflate_harness.h"

namespace {

/* One stream holding stored, fixed and dynamic blocks, as zlib makes when
 * its level and strategy change midway. */
Bytes ZlibMixedBlocks(const Bytes &a, const Bytes &b, const Bytes &c)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, a.size() + b.size() + c.size()) + 1024);
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    auto feed = [&](const Bytes &part, int flush) {
        z.next_in = const_cast<uint8_t *>(part.data());
        z.avail_in = (uInt)part.size();
        deflate(&z, flush);
    };
    feed(a, Z_BLOCK);
    deflateParams(&z, 1, Z_FIXED);
    feed(b, Z_BLOCK);
    deflateParams(&z, 9, Z_DEFAULT_STRATEGY);
    feed(c, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Concatenated(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void CheckPrefix(const Bytes &stream, const Bytes &data, size_t length)
{
    SCOPED_TRACE("prefix of " + std::to_string(length) + " of " + std::to_string(stream.size()) + " bytes");
    Bytes prefix(stream.begin(), stream.begin() + length);
    InflateRun run = RunInflater(prefix);
    ASSERT_LE(run.readEnd, length);
    ASSERT_GE(run.remaining, 0);
    ASSERT_LE(run.output.size(), data.size());
    ASSERT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()))
        << "the output is not a prefix of the data";
    if (length == stream.size()) {
        ASSERT_TRUE(run.output == data);
        ASSERT_EQ(run.crc, ReferenceCrc(data));
        ASSERT_EQ(run.remaining, 0);
    }
}

TEST(InflateTruncation, EveryPrefixOfAStreamOfAllBlockTypes)
{
    const Bytes a = SampleData(DataKind::Text, 3000, 5);
    const Bytes b = SampleData(DataKind::Binary, 3000, 6);
    const Bytes c = SampleData(DataKind::LongRuns, 3000, 7);
    const Bytes data = Concatenated({a, b, c});
    const Bytes stream = ZlibMixedBlocks(a, b, c);
    for (size_t length = 0; length <= stream.size(); length++)
        CheckPrefix(stream, data, length);
}

/* Output past one window (32 KiB), so that whole windows reach the file
 * before the cut: every prefix of the last 2 KiB and of the first 256
 * bytes, and one in 13 elsewhere. */
TEST(InflateTruncation, PrefixesOfAStreamPastOneWindow)
{
    const Bytes data = Concatenated({SampleData(DataKind::Text, 30000, 8), SampleData(DataKind::Binary, 20000, 9)});
    const Bytes stream = LibdeflateDeflate(data, 12);
    for (size_t length = 0; length <= stream.size(); length++)
        if (length < 256 || length + 2048 > stream.size() || length % 13 == 0)
            CheckPrefix(stream, data, length);
}

/* Compressed data longer than the input buffer (32 KiB): cuts just before,
 * at and after its refills, and a sample elsewhere. */
TEST(InflateTruncation, PrefixesAroundInputBufferRefills)
{
    const Bytes data = SampleData(DataKind::Binary, 200000, 10);
    const Bytes stream = ZlibDeflate(data, 1, Z_DEFAULT_STRATEGY);
    ASSERT_GT(stream.size(), 2 * 32768 + 64);
    for (size_t length = 0; length <= stream.size(); length++) {
        size_t offset = length % 32768;
        if (offset < 24 || offset > 32768 - 24 || length % 4099 == 0 || length == stream.size())
            CheckPrefix(stream, data, length);
    }
}

/* A full disk: every write after limit bytes comes back short, and the
 * first short write stops the decoder. */
TEST(InflateOutput, ShortWriteLeavesTheCrcOfWhatWasWritten)
{
    const Bytes data = SampleData(DataKind::Text, 100000, 11);
    const Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    const int64_t limits[] = {0, 1, 32767, 32768, 40000, (int64_t)data.size() - 1};
    for (int64_t limit : limits) {
        SCOPED_TRACE("write limit " + std::to_string(limit));
        HostSetWriteLimit(limit);
        InflateRun run = RunInflater(stream);
        HostSetWriteLimit(-1);
        ASSERT_EQ(run.output.size(), (size_t)limit);
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
        EXPECT_EQ(run.crc, ReferenceCrc(run.output));
        EXPECT_NE(run.crc, ReferenceCrc(data));
    }
}

} // namespace
