/* CRC-32 against zlib's crc32(): CrcUpdateBuffer takes a different road
 * for short buffers (tables) and long ones (folding 64 bytes at a time
 * from 128 bytes on, 128 at a time from 256 on, 256 at a time from 512 on,
 * where the processor allows it), so lengths and alignments around those
 * roads' edges are checked, each from several starting registers. */
#include <gtest/gtest.h>

#include <zlib.h>

#include "../stub/archive/SFXcrc.h"
#include "inflate_harness.h"

namespace {

/* No table to build first: the module builds its own on first use. */
class Crc : public testing::Test {};

uint32_t ZlibRegister(uint32_t reg, const uint8_t *p, size_t n)
{
    /* zlib takes and returns the complemented register. */
    return (uint32_t)crc32(reg ^ 0xFFFFFFFFu, p, (uInt)n) ^ 0xFFFFFFFFu;
}

TEST_F(Crc, KnownValues)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint32_t reg = 0xFFFFFFFFu;
    CrcUpdateBuffer(digits, 9, reg);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0xCBF43926u);
    reg = 0xFFFFFFFFu;
    CrcUpdateBuffer(digits, 0, reg);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0u);
    CrcUpdateBuffer(digits, -5, reg);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0u);
}

TEST_F(Crc, BufferMatchesZlibAtEveryLengthAndAlignment)
{
    const Bytes data = SampleData(DataKind::Random, 70000, 12);
    const uint32_t starts[] = {0xFFFFFFFFu, 0u, 0x12345678u};
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; n++)
        lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 32767u, 32768u, 32769u, 65536u + 63u})
        lengths.push_back(n);
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t n : lengths)
            for (uint32_t start : starts) {
                uint32_t reg = start;
                CrcUpdateBuffer(data.data() + offset, (int32_t)n, reg);
                ASSERT_EQ(reg, ZlibRegister(start, data.data() + offset, n))
                    << "offset " << offset << ", length " << n << ", start " << start;
            }
}

TEST_F(Crc, ByteStepsAgreeWithTheBuffer)
{
    const Bytes data = SampleData(DataKind::Text, 1000, 13);
    uint32_t stepped = 0xFFFFFFFFu;
    for (uint8_t b : data)
        stepped = CrcUpdateByte(b, stepped);
    uint32_t whole = 0xFFFFFFFFu;
    CrcUpdateBuffer(data.data(), (int32_t)data.size(), whole);
    EXPECT_EQ(stepped, whole);
    EXPECT_EQ(whole ^ 0xFFFFFFFFu, ReferenceCrc(data));
}

} // namespace
