/* deflate_limit: the single-core limit an installation of a ZIP is
 * measured against in bench_large.py.  Walks the ZIP's local headers and,
 * for each entry, decodes it whole into memory with libdeflate, computes
 * its CRC-32 with libdeflate's and checks it, and writes the file with one
 * write: the work every extractor must do, at the fastest decoder's rate,
 * with nothing else (no temporary file, no checks of names or links).
 *
 *     deflate_limit ZIP FOLDER
 *
 * Only what bench_large.py makes is read: stored or deflated entries whose
 * sizes are in their local headers, names with '/' between folders. */
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

uint32_t Le16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

uint32_t Le32(const uint8_t *p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

int Fail(const std::string &why)
{
    fprintf(stderr, "deflate_limit: %s\n", why.c_str());
    return 1;
}

void MakeFoldersOf(const std::string &path)
{
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

bool WriteWhole(const std::string &path, const uint8_t *bytes, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return close(fd) == 0 && done == size;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return Fail("usage: deflate_limit ZIP FOLDER");
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return Fail(std::string("cannot open ") + argv[1]);
    size_t size = (size_t)st.st_size;
    void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return Fail(std::string("cannot map ") + argv[1]);
    const uint8_t *zip = (const uint8_t *)mapped;
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out;
    std::string folder = argv[2];
    size_t at = 0;
    while (at + 30 <= size && Le32(zip + at) == 0x04034b50) {
        const uint8_t *h = zip + at;
        uint32_t method = Le16(h + 8), crc = Le32(h + 14), packed = Le32(h + 18), unpacked = Le32(h + 22);
        uint32_t nameLength = Le16(h + 26), extraLength = Le16(h + 28);
        size_t data = at + 30 + nameLength + extraLength;
        if ((Le16(h + 6) & 8) != 0 || data + packed > size)
            return Fail("an entry without its sizes in its local header");
        std::string path = folder + "/" + std::string((const char *)h + 30, nameLength);
        at = data + packed;
        MakeFoldersOf(path);
        if (path.back() == '/')
            continue;
        out.resize(unpacked);
        if (method == 8) {
            size_t made = 0;
            if (libdeflate_deflate_decompress(d, zip + data, packed, out.data(), unpacked, &made) !=
                    LIBDEFLATE_SUCCESS ||
                made != unpacked)
                return Fail("cannot decode " + path);
        } else if (method == 0 && packed == unpacked) {
            memcpy(out.data(), zip + data, unpacked);
        } else {
            return Fail("a method other than stored or deflated: " + path);
        }
        if (libdeflate_crc32(0, out.data(), unpacked) != crc)
            return Fail("CRC-32 error in " + path);
        if (!WriteWhole(path, out.data(), unpacked))
            return Fail("cannot write " + path);
    }
    libdeflate_free_decompressor(d);
    return 0;
}
