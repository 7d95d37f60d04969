/* Resource bounds: sizes that would wrap a 32-bit position or step back,
 * the largest names and extra fields, more entries than a 16-bit count,
 * installers past 2 GiB and up to 4 GiB less one byte, and a deflate bomb.  Each must end
 * with the work and the memory bounded by the input, and nothing written
 * that should not be.  The largest runs print their figures. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <zlib.h>

#include "HostileInstallers.h"
#include "../stub/support/SFXtexts.h"

/* From the sanitizer runtime the tests link (GCC ships no header for it). */
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                              void (*freeHook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}

namespace {

/* Live and peak heap bytes while a run is watched, from the sanitizer's
 * allocation hooks: what the installer allocates, not what the test holds. */
size_t LiveHeap, PeakHeap;
bool WatchingHeap;

void StartHeapWatch()
{
    LiveHeap = PeakHeap = 0;
    WatchingHeap = true;
}

size_t StopHeapWatch()
{
    WatchingHeap = false;
    return PeakHeap;
}

void OnMalloc(const volatile void *, size_t size)
{
    if (!WatchingHeap)
        return;
    LiveHeap += size;
    if (LiveHeap > PeakHeap)
        PeakHeap = LiveHeap;
}

void OnFree(const volatile void *p)
{
    if (!WatchingHeap || p == nullptr)
        return;
    size_t size = __sanitizer_get_allocated_size(p);
    LiveHeap = size > LiveHeap ? 0 : LiveHeap - size;
}

const int HooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

double Seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

std::vector<ArchiveEntry> ThreeEntries()
{
    std::vector<ArchiveEntry> entries(3);
    entries[0].name = "a.txt";
    entries[0].data = "alpha";
    entries[1].name = "b.txt";
    entries[1].data = "beta";
    entries[2].name = "c.txt";
    entries[2].data = "gamma";
    return entries;
}

bool OnlyDamageReported(const MemoryRun &run)
{
    return run.boxes.size() == 2 && run.boxes[0].text == StampMessage && run.boxes[1].text == StampMessage &&
           FilesUnder(run, "C:\\D").empty();
}

/* In 32 bits, header + 30 + name + extra + size can wrap to this header, to
 * the one before, or just past the end; with the sign bit it turns
 * negative.  Each must end the walk as damage, at once. */
TEST(WalkBounds, SizesThatWouldWrapStepBackOrTurnNegativeEndAsDamage)
{
    BuiltInstaller built = BuildInstaller(ThreeEntries());
    size_t second = built.headers[1];
    uint32_t recordHead = 30 + 5; /* header and name of b.txt */
    struct {
        const char *what;
        uint32_t size;
    } cases[] = {
        {"wraps to its own header", 0u - recordHead},
        {"wraps to the header before", 0u - recordHead - (uint32_t)(second - built.headers[0])},
        {"wraps to the stamp", 0u - recordHead - (uint32_t)(second - TestImageSize)},
        {"sign bit", 0x80000000u},
        {"largest positive", 0x7FFFFFFFu},
        {"4 GiB", 0xFFFFFFFFu},
        {"one past the end", (uint32_t)(built.bytes.size() - second - recordHead + 1)},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = built.bytes;
        PutLittle32(bytes, second + FieldCompressedSize, c.size);
        HeadlessOptions o = InstallInto("C:\\D");
        o.callLimit = 1000;
        MemoryRun run = RunInMemory(bytes, o);
        EXPECT_TRUE(OnlyDamageReported(run)) << c.what << "\n" << run.transcript;
        EXPECT_LT(HostRunCounters().calls, 100u) << c.what;
    }
}

/* A name of 65,535 bytes is refused without being read into the 258-byte
 * buffer; an extra field of 65,535 bytes is skipped, and the next header
 * is found behind it. */
TEST(WalkBounds, LargestNameAndExtraField)
{
    std::vector<ArchiveEntry> entries = ThreeEntries();
    entries[0].name = std::string(65535, 'n');
    MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, InstallInto("C:\\D"));
    ASSERT_EQ(run.boxes.size(), 2u) << run.transcript; /* both passes are abandoned */
    EXPECT_EQ(run.boxes[0].text, NameMessage);
    EXPECT_EQ(run.boxes[1].text, NameMessage);
    EXPECT_TRUE(FilesUnder(run, "C:\\D").empty());

    /* The extra field sits between name and data: spell it into the data
     * and move the data behind it. */
    entries = ThreeEntries();
    std::string extra(65535, 'x');
    entries[0].data = extra + entries[0].data;
    BuiltInstaller built = BuildInstaller(entries);
    PutLittle16(built.bytes, built.headers[0] + FieldExtraLength, 65535);
    PutLittle32(built.bytes, built.headers[0] + FieldCompressedSize, 5);
    PutLittle32(built.bytes, built.headers[0] + FieldUncompressedSize, 5);
    PutLittle32(built.bytes, built.headers[0] + FieldCrc, (uint32_t)crc32(0, (const Bytef *)"alpha", 5));
    MatchCentralRecord(built.bytes, built.headers[0]);
    run = RunInMemory(built.bytes, InstallInto("C:\\D"));
    EXPECT_TRUE(run.boxes.empty()) << run.transcript;
    std::map<std::string, std::string> want = {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}};
    EXPECT_EQ(FilesUnder(run, "C:\\D"), want);
}

/* A name of 129 nested folders: the folders are made down to the longest
 * path Windows opens, the rest is reported, and the work stays linear. */
TEST(WalkBounds, DeepestFolders)
{
    std::vector<ArchiveEntry> entries(2);
    for (int i = 0; i < 128; i++)
        entries[0].name += "a/";
    entries[0].name += "f";
    entries[0].data = "deep";
    entries[1].name = "b.txt";
    entries[1].data = "b";
    HeadlessOptions o = InstallInto("C:\\D");
    o.callLimit = 5000;
    MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, o);
    std::string unknown;
    EXPECT_TRUE(OnlyOwnMessages(run, unknown)) << unknown;
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes[0].caption, TextFolderCaption);
    EXPECT_EQ(run.boxes.back().text, CrcMessage);
    size_t deepest = 0;
    for (const std::string &folder : run.folders)
        deepest = std::max(deepest, folder.size());
    EXPECT_LT(deepest, 260u);
    EXPECT_GT(deepest, 250u);
}

/* More entries than the end record's 16-bit count holds: each is listed
 * and installed, and the count is compared as the record keeps it. */
TEST(Volume, MoreEntriesThanA16BitCount)
{
    const int count = 65537;
    std::vector<ArchiveEntry> entries(count);
    for (int i = 0; i < count; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%05d.txt", i);
        entries[i].name = name;
        entries[i].data = std::string(1, (char)('a' + i % 26));
    }
    BuiltInstaller built = BuildInstaller(entries);
    double start = Seconds();
    StartHeapWatch();
    MemoryRun run = RunInMemory(built.bytes, InstallInto("C:\\D"));
    size_t peak = StopHeapWatch();
    double elapsed = Seconds() - start;
    EXPECT_TRUE(run.boxes.empty()) << run.boxes[0].text;
    EXPECT_EQ(HeadlessListCount(), count);
    std::map<std::string, std::string> installed = FilesUnder(run, "C:\\D");
    EXPECT_EQ(installed.size(), (size_t)count);
    EXPECT_EQ(installed["f65536.txt"], std::string(1, (char)('a' + 65536 % 26)));
    printf("65,537 entries (%zu bytes): %.2f s, peak heap %zu KiB (the memory file system included)\n",
           built.bytes.size(), elapsed, peak / 1024);
}

/* Installers far larger than the memory of a test: an anonymous mapping
 * that reads as zeros and costs no memory until written, holding one stored
 * entry of zeros between a real header and a real central directory. */
struct ZeroInstaller {
    uint8_t *bytes;
    size_t size;
    uint32_t dataSize;
};

void Put16(uint8_t *at, uint16_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

void Put32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        at[i] = (uint8_t)(v >> (8 * i));
}

/* The CRC of n zero bytes, by doubling, without touching n bytes. */
uint32_t ZeroCrc(uint32_t n)
{
    static const uint8_t zero[1] = {0};
    uLong crc = crc32(0, Z_NULL, 0);
    uLong piece = crc32(0, zero, 1);
    for (uint32_t length = 1; n != 0; length *= 2, n >>= 1) {
        if (n & 1)
            crc = crc32_combine(crc, piece, (z_off_t)length);
        if (n > 1)
            piece = crc32_combine(piece, piece, (z_off_t)length);
    }
    return (uint32_t)crc;
}

/* bytes is null when the address space cannot hold the mapping. */
ZeroInstaller MapZeroInstaller(size_t size)
{
    ZeroInstaller z = {nullptr, size, 0};
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED)
        return z;
    uint8_t *b = z.bytes = (uint8_t *)map;
    const std::string name = "big.bin";
    size_t header = TestArchiveStart;
    size_t centralSize = 46 + name.size();
    size_t data = header + 30 + name.size();
    size_t central = size - 22 - centralSize;
    z.dataSize = (uint32_t)(central - data);
    uint32_t crc = ZeroCrc(z.dataSize);
    Put32(b + TestImageSize, (uint32_t)size);
    Put32(b + header, LocalHeaderSignature);
    Put16(b + header + 4, 20);
    Put32(b + header + FieldCrc, crc);
    Put32(b + header + FieldCompressedSize, z.dataSize);
    Put32(b + header + 22, z.dataSize);
    Put16(b + header + FieldNameLength, (uint16_t)name.size());
    memcpy(b + header + 30, name.data(), name.size());
    Put32(b + central, CentralDirectorySignature);
    Put16(b + central + 4, 20);
    Put16(b + central + 6, 20);
    Put32(b + central + 16, crc);
    Put32(b + central + 20, z.dataSize);
    Put32(b + central + 24, z.dataSize);
    Put16(b + central + 28, (uint16_t)name.size());
    memcpy(b + central + 46, name.data(), name.size());
    size_t end = size - 22;
    Put32(b + end, EndRecordSignature);
    Put16(b + end + 8, 1);
    Put16(b + end + 10, 1);
    Put32(b + end + 12, (uint32_t)centralSize);
    Put32(b + end + 16, (uint32_t)(central - TestArchiveStart));
    return z;
}

void UnmapZeroInstaller(const ZeroInstaller &z)
{
    if (z.bytes != nullptr)
        munmap(z.bytes, z.size);
}

HeadlessOptions HugeRun(const ZeroInstaller &installer)
{
    HeadlessOptions o = InstallInto("C:\\D");
    o.inMemory = true;
    o.installerBytes = installer.bytes;
    o.installerSize = installer.size;
    o.contentLimit = 0;
    return o;
}

/* An installer of size bytes, one stored entry of zeros filling it, installs
 * with its entry verified, in memory that does not grow with it. */
void ExpectZeroInstallerInstalls(size_t size, const char *what)
{
    ZeroInstaller installer = MapZeroInstaller(size);
    if (installer.bytes == nullptr)
        GTEST_SKIP() << "no address space for the mapping";
    double start = Seconds();
    StartHeapWatch();
    RunHeadless(HugeRun(installer));
    size_t peak = StopHeapWatch();
    double elapsed = Seconds() - start;
    EXPECT_TRUE(HeadlessBoxes().empty()) << what << "\n" << HeadlessTranscript();
    bool found = false;
    for (const HostMemoryItem &item : HostMemoryItems())
        if (item.path == "C:\\D\\big.bin") {
            found = true;
            EXPECT_EQ(item.size, installer.dataSize) << what;
        }
    EXPECT_TRUE(found) << what;
    EXPECT_LT(peak, (size_t)1 << 20) << what;
    printf("installer of %s: %.2f s, peak heap %zu KiB\n", what, elapsed, peak / 1024);
    UnmapZeroInstaller(installer);
}

/* Past 2 GiB, where signed 32-bit positions would turn negative. */
TEST(Volume, InstallerOfTwoGiBLessOneByte)
{
    ExpectZeroInstallerInstalls(0x7FFFFFFFu, "2 GiB - 1 byte");
}

/* The largest installer the 32-bit stamp can describe: every position past
 * 2 GiB (where signed positions turn negative) up to 4 GiB - 1 is read,
 * and none wraps. */
TEST(Volume, InstallerOfFourGiBLessOneByte)
{
    ExpectZeroInstallerInstalls(0xFFFFFFFFu, "4 GiB - 1 byte");
}

/* DEFLATE expands at most about 1032 to 1.  A bomb of 4 MiB that inflates
 * past 4 GiB (past any 32-bit count) stops at the largest size a header can
 * declare, with the memory of the two 32 KiB buffers, in time linear in its
 * output; it cannot verify, and leaves no file behind. */
TEST(Volume, DeflateBombPastFourGiB)
{
    /* 64 MiB of zeros deflated from a fresh stream and ended by a sync
     * flush (an empty stored block) is a byte-aligned piece that decodes
     * alone: 65 of them and a final empty block make the bomb. */
    const uint64_t piece = 64 << 20;
    const uint64_t inflated = 65 * piece;
    std::string chunk;
    {
        std::vector<uint8_t> zeros(piece), out(piece / 512);
        z_stream z;
        memset(&z, 0, sizeof z);
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
        z.next_in = zeros.data();
        z.avail_in = (uInt)zeros.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
        ASSERT_EQ(z.avail_in, 0u);
        chunk.assign((const char *)out.data(), out.size() - z.avail_out);
        deflateEnd(&z);
    }
    std::string packed;
    for (int i = 0; i < 65; i++)
        packed += chunk;
    packed += std::string("\x03\x00", 2); /* final fixed block, end of block only */
    uint32_t crc = ZeroCrc((uint32_t)(inflated >> 1));
    crc = (uint32_t)crc32_combine(crc, crc, (z_off_t)(inflated >> 1));
    std::vector<ArchiveEntry> entries(1);
    entries[0].name = "bomb.bin";
    entries[0].data = "placeholder";
    entries[0].method = 0;
    BuiltInstaller built = BuildInstaller(entries);
    /* Put the real stream and its CRC in place of the placeholder. */
    std::vector<uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + (long)built.headers[0] + 30 + 8);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    size_t centralAt = bytes.size();
    bytes.insert(bytes.end(), built.bytes.begin() + (long)built.central, built.bytes.end());
    size_t h = built.headers[0];
    PutLittle16(bytes, h + 8, 8);
    PutLittle32(bytes, h + FieldCrc, crc);
    PutLittle32(bytes, h + FieldCompressedSize, (uint32_t)packed.size());
    PutLittle32(bytes, h + FieldUncompressedSize, 0xFFFFFFFFu);
    PutLittle32(bytes, bytes.size() - 22 + 16, (uint32_t)(centralAt - TestArchiveStart));
    MatchCentralRecord(bytes, h);
    MatchStamp(bytes);

    HeadlessOptions o = InstallInto("C:\\D");
    o.contentLimit = 0;
    double start = Seconds();
    StartHeapWatch();
    MemoryRun run = RunInMemory(bytes, o);
    size_t peak = StopHeapWatch();
    double elapsed = Seconds() - start;
    uint64_t offered = HostRunCounters().bytesOffered;
    ASSERT_EQ(run.boxes.size(), 1u) << run.transcript;
    EXPECT_EQ(run.boxes[0].text, CrcMessage);
    EXPECT_TRUE(FilesUnder(run, "C:\\D").empty());
    EXPECT_LE(offered, 0xFFFFFFFFu);
    /* The decoder hands its output over in spans of up to 224 KiB, and the
     * span that would cross the declared size is not written at all. */
    EXPECT_GT(offered, 0xFFFFFFFFu - 224 * 1024);
    EXPECT_LE(inflated, 1033 * (uint64_t)packed.size());
    EXPECT_LT(peak, (size_t)1 << 20);
    printf("deflate bomb: %zu bytes in, %llu out (%.0f to 1): %.2f s (%.1f ns per byte out), peak heap %zu KiB\n",
           packed.size(), (unsigned long long)offered, (double)offered / (double)packed.size(), elapsed,
           elapsed * 1e9 / (double)offered, peak / 1024);
}

} // namespace
