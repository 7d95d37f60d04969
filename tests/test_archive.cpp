/* CRC-32 check values and the listing pass's list, in-process. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../stub/archive/SFXcrc.h"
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
