/* sfx-pack: makes an installer from a stub image and a set of files.
 *
 * Output layout: the image (exactly 34,816 bytes), the SizeStamp (the size
 * of the whole file), a 32-bit word the stub never reads (0), then a ZIP
 * archive whose local headers carry sizes and CRC (no data descriptors),
 * followed by its central directory.  Entries are sorted by name and their
 * times come from SOURCE_DATE_EPOCH when it is set, so the same inputs give
 * the same bytes.  Data is deflated by libdeflate at its highest level and
 * stored when that is not smaller. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static const size_t StubImageSize = 34816;
static const uint64_t InstallerLimit = 0x7FFFFFFF; /* file positions are 32-bit */

struct PackEntry {
    std::string name;      /* archive name, '/' separators */
    std::string hostPath;
    time_t mtime;
};

static const char Usage[] =
    "usage: sfx-pack -o OUT [--stub IMAGE] [--store] INPUT...\n"
    "  -o OUT        the installer to write\n"
    "  --stub IMAGE  the stub image (34,816 bytes; default build/win32/stub.exe)\n"
    "  --store       store every entry instead of deflating\n"
    "Folders are packed recursively with names relative to the folder; files\n"
    "are packed under their own name.  SOURCE_DATE_EPOCH, when set, fixes the\n"
    "entries' times so that the output is reproducible.\n";

static int Fail(const std::string &message)
{
    fprintf(stderr, "sfx-pack: %s\n", message.c_str());
    return 1;
}

static bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

static void CollectFolder(const std::string &host, const std::string &prefix, std::vector<PackEntry> &entries)
{
    DIR *dir = opendir(host.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(dir);
    for (const std::string &n : names) {
        std::string path = host + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            CollectFolder(path, prefix + n + "/", entries);
        else if (S_ISREG(st.st_mode))
            entries.push_back(PackEntry{prefix + n, path, st.st_mtime});
    }
}

static void PutLittle16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

static void PutLittle32(std::vector<uint8_t> &v, uint32_t x)
{
    PutLittle16(v, x & 0xFFFF);
    PutLittle16(v, x >> 16);
}

static void DosTime(time_t t, uint16_t &dosTime, uint16_t &dosDate)
{
    struct tm tm;
    gmtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;
        return;
    }
    dosTime = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    dosDate = (uint16_t)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

int main(int argc, char **argv)
{
    std::string out, stub = "build/win32/stub.exe";
    bool store = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(Usage, stdout);
            return 0;
        } else if ((a == "-o" || a == "--stub") && i + 1 < argc) {
            (a == "-o" ? out : stub) = argv[++i];
        } else if (a == "--store") {
            store = true;
        } else if (!a.empty() && a[0] == '-') {
            fputs(Usage, stderr);
            return Fail("unknown or incomplete option: " + a);
        } else {
            inputs.push_back(a);
        }
    }
    if (out.empty() || inputs.empty()) {
        fputs(Usage, stderr);
        return 2;
    }
    std::vector<uint8_t> image;
    if (!ReadWholeFile(stub, image))
        return Fail("cannot read the stub image " + stub);
    if (image.size() != StubImageSize)
        return Fail("the stub image " + stub + " is " + std::to_string(image.size()) + " bytes, not 34816");

    std::vector<PackEntry> entries;
    for (const std::string &in : inputs) {
        struct stat st;
        if (stat(in.c_str(), &st) != 0)
            return Fail("cannot read " + in);
        if (S_ISDIR(st.st_mode)) {
            CollectFolder(in, "", entries);
        } else {
            size_t slash = in.find_last_of('/');
            entries.push_back(PackEntry{slash == std::string::npos ? in : in.substr(slash + 1), in, st.st_mtime});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const PackEntry &a, const PackEntry &b) { return a.name < b.name; });
    for (size_t i = 1; i < entries.size(); i++)
        if (entries[i].name == entries[i - 1].name)
            return Fail("two inputs give the entry name " + entries[i].name);

    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(12);
    std::vector<uint8_t> archive, central;
    for (const PackEntry &e : entries) {
        if (e.name.size() > 258)
            return Fail("the name " + e.name + " is longer than the 258 bytes the installer takes");
        std::vector<uint8_t> data;
        if (!ReadWholeFile(e.hostPath, data))
            return Fail("cannot read " + e.hostPath);
        uint32_t crc = (uint32_t)crc32(0L, data.data(), (uInt)data.size());
        std::vector<uint8_t> packed;
        uint16_t method = 0;
        if (!store && !data.empty()) {
            packed.resize(data.size());
            size_t n = libdeflate_deflate_compress(compressor, data.data(), data.size(), packed.data(), packed.size() - 1);
            if (n > 0) {
                packed.resize(n);
                method = 8;
            }
        }
        if (method == 0)
            packed = data;
        uint16_t dosTime, dosDate;
        DosTime(epoch != nullptr ? (time_t)strtoll(epoch, nullptr, 10) : e.mtime, dosTime, dosDate);
        uint32_t offset = (uint32_t)archive.size();
        PutLittle32(archive, 0x04034B50);
        PutLittle16(archive, method == 8 ? 20 : 10);
        PutLittle16(archive, 0);
        PutLittle16(archive, method);
        PutLittle16(archive, dosTime);
        PutLittle16(archive, dosDate);
        PutLittle32(archive, crc);
        PutLittle32(archive, (uint32_t)packed.size());
        PutLittle32(archive, (uint32_t)data.size());
        PutLittle16(archive, (uint32_t)e.name.size());
        PutLittle16(archive, 0);
        archive.insert(archive.end(), e.name.begin(), e.name.end());
        archive.insert(archive.end(), packed.begin(), packed.end());

        PutLittle32(central, 0x02014B50);
        PutLittle16(central, 20);
        PutLittle16(central, method == 8 ? 20 : 10);
        PutLittle16(central, 0);
        PutLittle16(central, method);
        PutLittle16(central, dosTime);
        PutLittle16(central, dosDate);
        PutLittle32(central, crc);
        PutLittle32(central, (uint32_t)packed.size());
        PutLittle32(central, (uint32_t)data.size());
        PutLittle16(central, (uint32_t)e.name.size());
        PutLittle16(central, 0);
        PutLittle16(central, 0);
        PutLittle16(central, 0);
        PutLittle16(central, 0);
        PutLittle32(central, 0);
        PutLittle32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
        if (image.size() + 8 + archive.size() + central.size() >= InstallerLimit)
            return Fail("the installer would reach 2 GiB; the installer's file positions are 32-bit");
    }
    libdeflate_free_compressor(compressor);
    uint32_t centralOffset = (uint32_t)archive.size();
    archive.insert(archive.end(), central.begin(), central.end());
    PutLittle32(archive, 0x06054B50);
    PutLittle16(archive, 0);
    PutLittle16(archive, 0);
    PutLittle16(archive, (uint32_t)entries.size());
    PutLittle16(archive, (uint32_t)entries.size());
    PutLittle32(archive, (uint32_t)central.size());
    PutLittle32(archive, centralOffset);
    PutLittle16(archive, 0);
    if (entries.size() > 0xFFFF)
        return Fail("more than 65,535 entries");

    std::vector<uint8_t> installer = image;
    PutLittle32(installer, (uint32_t)(image.size() + 8 + archive.size()));
    PutLittle32(installer, 0);
    installer.insert(installer.end(), archive.begin(), archive.end());
    FILE *f = fopen(out.c_str(), "wb");
    if (f == nullptr || fwrite(installer.data(), 1, installer.size(), f) != installer.size() || fclose(f) != 0)
        return Fail("cannot write " + out);
    fprintf(stderr, "sfx-pack: %s: %zu entries, %zu bytes\n", out.c_str(), entries.size(), installer.size());
    return 0;
}
