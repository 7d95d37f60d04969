/* The stamp check on signed installers: a certificate table that signing
 * appended after the archive is accepted only when it starts at the stamp
 * (or at the next multiple of 8, after zero bytes) and ends at the end of
 * the file.  Images are synthetic PE headers, PE32 and PE32+, read through
 * the platform layer from memory. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../stub/archive/SFXarch.h"
#include "../stub/platform/posix/PosixHost.h"

namespace {

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

struct SignedShape {
    const char *name;
    uint16_t magic;          /* 0x10B PE32, 0x20B PE32+, 0 no PE signature */
    uint32_t directoryCount; /* NumberOfRvaAndSizes */
    uint32_t archiveBytes;   /* bytes after the stamp's 8 */
    int32_t startShift;      /* table start relative to the 8-aligned stamp */
    uint8_t paddingByte;     /* what fills the gap before the table */
    int32_t sizeShift;       /* added to the table size in the directory */
    uint32_t appended;       /* bytes appended after the table */
    bool accepted;
};

const uint32_t TableSize = 1424;

/* The installer: image, stamp, archive stand-in, gap, certificate table. */
std::vector<uint8_t> SignedInstaller(const SignedShape &s)
{
    std::vector<uint8_t> file(StubImageSize, 0);
    const uint32_t pe = 0x80;
    if (s.magic != 0) {
        Put32(file, 0x3C, pe);
        Put32(file, pe, 0x00004550);
        file[pe + 24] = (uint8_t)s.magic;
        file[pe + 25] = (uint8_t)(s.magic >> 8);
    }
    uint32_t directories = pe + 24 + (s.magic == 0x20B ? 112 : 96);
    Put32(file, directories - 4, s.directoryCount);
    uint32_t stamp = StubImageSize + 8 + s.archiveBytes;
    uint32_t start = (uint32_t)((int64_t)((stamp + 7) & ~7u) + s.startShift);
    Put32(file, directories + 8 * 4, start);
    Put32(file, directories + 8 * 4 + 4, (uint32_t)((int32_t)TableSize + s.sizeShift));
    file.resize(StubImageSize + 8, 0);
    Put32(file, StubImageSize, stamp);
    file.resize(stamp, 0x5A);
    file.resize(start, s.paddingByte);
    file.resize(start + TableSize + s.appended, 0x30);
    return file;
}

const SignedShape Shapes[] = {
    {"PE32, table right at an 8-aligned stamp", 0x10B, 16, 120, 0, 0, 0, 0, true},
    {"PE32+, table right at an 8-aligned stamp", 0x20B, 16, 120, 0, 0, 0, 0, true},
    {"table after 5 zero bytes of alignment", 0x10B, 16, 123, 0, 0, 0, 0, true},
    {"PE32+, table after 1 zero byte of alignment", 0x20B, 16, 127, 0, 0, 0, 0, true},
    {"alignment bytes that are not zero", 0x10B, 16, 123, 0, 0xAA, 0, 0, false},
    {"table starts 8 bytes late", 0x10B, 16, 120, 8, 0, 0, 0, false},
    {"table starts inside the archive", 0x10B, 16, 120, -8, 0, 0, 0, false},
    {"a byte appended after the table", 0x10B, 16, 120, 0, 0, 0, 1, false},
    {"table size one short of the end", 0x10B, 16, 120, 0, 0, -1, 0, false},
    {"table size past the end", 0x10B, 16, 120, 0, 0, 1, 0, false},
    {"no security entry in the directory", 0x10B, 4, 120, 0, 0, 0, 0, false},
    {"no PE image in front", 0, 16, 120, 0, 0, 0, 0, false},
    {"unknown optional-header magic", 0x107, 16, 120, 0, 0, 0, 0, false},
};

bool StampAccepted(const std::vector<uint8_t> &file)
{
    HostResetFiles();
    MemoryState memory = MemoryState();
    ArchiveReader reader;
    OpenArchive(&reader, HostOpenMemory(file.data(), file.size()), &memory);
    bool accepted = SizeStampMatches(&reader);
    CloseArchive(&reader);
    return accepted;
}

} // namespace

TEST(SignedInstaller, CertificateTableAcceptedOnlyRightBehindTheArchive)
{
    for (const SignedShape &s : Shapes)
        EXPECT_EQ(StampAccepted(SignedInstaller(s)), s.accepted) << s.name;
}

TEST(SignedInstaller, UnsignedStampStillExact)
{
    SignedShape plain = {"", 0x10B, 16, 120, 0, 0, 0, 0, true};
    std::vector<uint8_t> file = SignedInstaller(plain);
    file.resize(StubImageSize + 8 + 120); /* the same installer before signing */
    EXPECT_TRUE(StampAccepted(file));
    file.push_back(0);
    EXPECT_FALSE(StampAccepted(file)) << "one byte more, and no table accounts for it";
    file.resize(file.size() - 2);
    EXPECT_FALSE(StampAccepted(file)) << "one byte short";
}

/* osslsigncode remove-signature drops the table and clears its directory
 * entry but leaves the alignment in front of it: the file then ends on up
 * to 7 zero bytes behind the stamp, at the next multiple of 8. */
TEST(SignedInstaller, AlignmentLeftByARemovedSignatureAccepted)
{
    struct Case {
        uint32_t archiveBytes; /* after the stamp's 8; 120 puts the stamp on a multiple of 8 */
        uint32_t trailing;     /* bytes behind the stamp */
        uint8_t fill;
        bool accepted;
    } cases[] = {
        {121, 7, 0, true},     /* the largest alignment */
        {122, 6, 0, true},     /* six zero bytes */
        {123, 5, 0, true},     /* five */
        {127, 1, 0, true},     /* the smallest */
        {123, 5, 0xAA, false}, /* not what an aligner writes */
        {123, 4, 0, false},    /* ends short of the multiple of 8 */
        {123, 13, 0, false},   /* runs past it */
        {120, 8, 0, false},    /* a stamp on a multiple of 8 needs none */
    };
    for (const Case &c : cases) {
        SignedShape shape = {"", 0x10B, 16, c.archiveBytes, 0, 0, 0, 0, true};
        std::vector<uint8_t> file = SignedInstaller(shape);
        file.resize(StubImageSize + 8 + c.archiveBytes);
        Put32(file, 0x80 + 24 + 96 + 8 * 4, 0); /* the cleared security entry */
        Put32(file, 0x80 + 24 + 96 + 8 * 4 + 4, 0);
        file.resize(file.size() + c.trailing, c.fill);
        EXPECT_EQ(StampAccepted(file), c.accepted) << c.archiveBytes << " bytes, " << c.trailing << " behind";
    }
}
