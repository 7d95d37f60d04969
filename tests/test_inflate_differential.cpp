/* The Inflater against real compressors: data of several kinds and sizes,
 * deflated by zlib (every level and strategy that changes the kind of
 * blocks it emits) and by libdeflate, must come back byte for byte with
 * the right CRC, taking exactly the stream's bytes from the entry. */
#include <gtest/gtest.h>

#include <zlib.h>

#include <tuple>

#include "inflate_harness.h"

namespace {

struct Compressor {
    const char *name;
    Bytes (*deflate)(const Bytes &);
};

template <int Level, int Strategy>
Bytes WithZlib(const Bytes &in)
{
    return ZlibDeflate(in, Level, Strategy);
}

template <int Level>
Bytes WithLibdeflate(const Bytes &in)
{
    return LibdeflateDeflate(in, Level);
}

#define ZLIB_AT(level)                                                                                                 \
    {"zlib -" #level " default", WithZlib<level, Z_DEFAULT_STRATEGY>},                                                 \
        {"zlib -" #level " filtered", WithZlib<level, Z_FILTERED>},                                                    \
        {"zlib -" #level " huffman-only", WithZlib<level, Z_HUFFMAN_ONLY>},                                            \
        {"zlib -" #level " rle", WithZlib<level, Z_RLE>},                                                              \
    {                                                                                                                  \
        "zlib -" #level " fixed", WithZlib<level, Z_FIXED>                                                             \
    }

const Compressor Compressors[] = {
    ZLIB_AT(0),
    ZLIB_AT(1),
    ZLIB_AT(6),
    ZLIB_AT(9),
    {"libdeflate -1", WithLibdeflate<1>},
    {"libdeflate -12", WithLibdeflate<12>},
};

/* Around one window (32 KiB) and a few MiB, which crosses many windows
 * and many refills of the input buffer. */
const size_t Sizes[] = {0, 1, 32767, 32768, 32769, (2u << 20) + 12345};

const DataKind Kinds[] = {DataKind::Text,  DataKind::Binary,   DataKind::Random,
                          DataKind::Zeros, DataKind::LongRuns, DataKind::EveryByte};

class Differential : public testing::TestWithParam<std::tuple<DataKind, size_t>> {};

TEST_P(Differential, EveryCompressorRoundTrips)
{
    const Bytes data = SampleData(std::get<0>(GetParam()), std::get<1>(GetParam()));
    const uint32_t crc = ReferenceCrc(data);
    for (const Compressor &c : Compressors) {
        SCOPED_TRACE(c.name);
        const Bytes stream = c.deflate(data);
        ASSERT_FALSE(stream.empty());

        InflateRun run = RunInflater(stream);
        EXPECT_TRUE(run.output == data) << "output of " << run.output.size() << " bytes differs";
        EXPECT_EQ(run.crc, crc);
        EXPECT_EQ(run.remaining, 0);
        EXPECT_EQ(run.readEnd, stream.size());

        /* Bytes after the stream, inside the entry, stay untaken. */
        Bytes padded = stream;
        padded.insert(padded.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
        InflateRun trailed = RunInflater(padded);
        EXPECT_TRUE(trailed.output == data);
        EXPECT_EQ(trailed.remaining, 7);
    }
}

std::string CaseName(const testing::TestParamInfo<Differential::ParamType> &info)
{
    return std::string(DataKindName(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Inflate, Differential, testing::Combine(testing::ValuesIn(Kinds), testing::ValuesIn(Sizes)),
                         CaseName);

} // namespace
