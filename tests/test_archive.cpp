/* CRC-32 check values, the listing pass's list and the reader's reads, in-process. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../stub/archive/SFXcrc.h"
#include "../stub/archive/SFXreader.h"
#include "../stub/platform/posix/PosixHost.h"
#include "HostileInstallers.h"

TEST(Crc32, CheckValuesAndAgreementWithZlib)
{
    uint32_t crc = 0xFFFFFFFFu;
    CrcUpdateBuffer((const uint8_t *)"123456789", 9, crc);
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
    crc = 0xFFFFFFFFu;
    CrcUpdateBuffer((const uint8_t *)"", 0, crc);
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0u);
    /* Every length and alignment of the sliced loop against zlib. */
    std::vector<uint8_t> data(4099);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 131 + (i >> 7));
    for (size_t start = 0; start < 9; start++)
        for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 4090}) {
            uint32_t c = 0xFFFFFFFFu;
            CrcUpdateBuffer(data.data() + start, (int32_t)n, c);
            EXPECT_EQ(c ^ 0xFFFFFFFFu, crc32(0, data.data() + start, (uInt)n)) << start << " " << n;
        }
    uint32_t one = 0xFFFFFFFFu;
    for (uint8_t b : data)
        one = CrcUpdateByte(b, one);
    uint32_t all = 0xFFFFFFFFu;
    CrcUpdateBuffer(data.data(), (int32_t)data.size(), all);
    EXPECT_EQ(one, all);
}

/* The stored archive of the given names, empty files, written to a file
 * by the hostile tests' writer (central directory included). */
static std::string WriteInstaller(const std::vector<std::string> &names)
{
    std::vector<ArchiveEntry> entries(names.size());
    for (size_t i = 0; i < names.size(); i++)
        entries[i].name = names[i];
    std::vector<uint8_t> file = BuildInstaller(entries).bytes;
    char path[] = "/tmp/sfx-list-XXXXXX";
    int fd = mkstemp(path);
    FILE *f = fdopen(fd, "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    return path;
}

TEST(ListingPass, OneItemPerEntryWhateverTheOrder)
{
    std::string installer = WriteInstaller({"zeta", "alpha", "alpha", "m/x"});
    HeadlessOptions o;
    o.installer = installer;
    o.script.quit = true;
    RunHeadless(o);
    EXPECT_EQ(HeadlessListCount(), 4);
    EXPECT_EQ(HeadlessTranscript(), "path C:\\Program Files\\qz\\\nend\n");
    remove(installer.c_str());
}

/* The reader serves small reads from two windows and seeks lazily: every
 * sequence of seeks and reads must still give the file's own bytes, at
 * window edges, across the directory's start, past the file's end, and
 * for reads larger than a window, which go to the file directly. */
TEST(ArchiveReader, ReadsGiveTheFilesBytesWhateverTheOrder)
{
    std::vector<uint8_t> file(3 * ReaderWindowSize + 123);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = (uint8_t)(i * 7 + (i >> 8));
    MemoryState memory = MemoryState();
    ArchiveReader reader;
    OpenArchive(&reader, HostOpenMemory(file.data(), file.size()), &memory);
    reader.directoryStart = 2 * ReaderWindowSize + 10;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const uint32_t size = (uint32_t)file.size();
    for (int step = 0; step < 4000; step++) {
        /* Mostly short reads near each other, as the walk makes them; now
         * and then a large one, a far seek or one past the end. */
        uint32_t at = step % 40 == 0 ? next(size + 50) : (uint32_t)(reader.position + next(120)) % (size + 50);
        uint32_t count = step % 17 == 0 ? ReaderWindowSize + next(ReaderWindowSize) : next(200);
        if (step % 3 != 0 || reader.position != (int64_t)at) {
            ASSERT_TRUE(SeekArchive(&reader, at));
        }
        std::vector<uint8_t> got(count + 1, 0xEE);
        uint32_t n = ReadArchive(&reader, got.data(), count);
        uint32_t expected = at >= size ? 0 : std::min(count, size - at);
        ASSERT_EQ(n, expected) << "step " << step << " at " << at << " count " << count;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, file.begin() + at)) << "step " << step;
        ASSERT_EQ(got[n], 0xEE) << "step " << step << ": written past what was read";
        ASSERT_EQ(reader.position, (int64_t)at + n);
    }
    EXPECT_FALSE(SeekArchive(&reader, -1));
    uint8_t byte;
    EXPECT_EQ(ReadArchive(&reader, &byte, 1), 0u) << "a position out of range reads nothing";
    CloseArchive(&reader);
}
