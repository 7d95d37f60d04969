/* PeImage: reading and writing the stub image's resource tables (see
 * PeImage.h).
 *
 * The tables are a tree of three levels (type, name, language).  Each
 * directory is 16 bytes (its count of named entries at 12, of numbered
 * ones at 14) followed by 8-byte entries, the named ones first in the
 * order of their names, then the numbered ones in ascending order, as
 * Windows' binary search expects.  An entry holds a number, or (top bit
 * set) the offset of a name (a 16-bit length and UTF-16 units), then the
 * offset of a subdirectory (top bit set) or of a 16-bit data entry: the
 * data's address in memory (RVA), its size, a code page, 0.  Offsets
 * count from the section's start; the data itself is aligned to 8 bytes. */
#include "PeImage.h"

#include <string.h>

#include <algorithm>

#include "../../stub/platform/LittleEndian.h"
#include "PeChecksum.h"
#include "Report.h"
#include "ZipRecords.h"

namespace {

enum { ResourceDirectoryIndex = 2, RelocationDirectoryIndex = 5, SectionHeaderSize = 40, HighBit = 0x80000000u };

/* The fields of the image, refused where they would lie past its end. */
void CheckInImage(const std::vector<uint8_t> &b, size_t at, size_t count)
{
    if (at > b.size() || count > b.size() - at)
        Refuse("the stub image is damaged: it ends inside its headers or resources");
}

uint32_t Read16(const std::vector<uint8_t> &b, size_t at)
{
    CheckInImage(b, at, 2);
    return Little16(b.data() + at);
}

uint32_t Read32(const std::vector<uint8_t> &b, size_t at)
{
    CheckInImage(b, at, 4);
    return Little32(b.data() + at);
}

void Write32(std::vector<uint8_t> &b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        b[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}

uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

struct Section {
    std::string name;
    size_t header; /* where its header is in the image */
    uint32_t virtualSize, address, rawSize, raw;
};

/* The headers the rewrite needs, checked to be the stub's layout. */
struct Layout {
    size_t optional, directories;
    uint32_t fileAlignment, sectionAlignment;
    std::vector<Section> sections;
    size_t resources; /* index of .rsrc in sections */
};

Layout ReadLayout(const std::vector<uint8_t> &image)
{
    Layout l;
    if (image.size() < 0x40 || Read16(image, 0) != 0x5A4D)
        Refuse("the stub image is not a Windows program (no MZ header)");
    size_t pe = Read32(image, 0x3C);
    if (Read32(image, pe) != 0x00004550)
        Refuse("the stub image is not a Windows program (no PE header)");
    uint32_t count = Read16(image, pe + 6), optionalSize = Read16(image, pe + 20);
    l.optional = pe + 24;
    if (Read16(image, l.optional) != 0x10B)
        Refuse("the stub image is not a 32-bit Windows program");
    l.sectionAlignment = Read32(image, l.optional + 32);
    l.fileAlignment = Read32(image, l.optional + 36);
    l.directories = l.optional + 96;
    if (Read32(image, l.optional + 92) <= RelocationDirectoryIndex || l.fileAlignment == 0 || l.sectionAlignment == 0)
        Refuse("the stub image's headers are not those of the stub");
    size_t table = l.optional + optionalSize;
    l.resources = count;
    for (uint32_t i = 0; i < count; i++) {
        Section s;
        s.header = table + i * SectionHeaderSize;
        Read32(image, s.header + 36);
        s.name.assign((const char *)&image[s.header], strnlen((const char *)&image[s.header], 8));
        s.virtualSize = Read32(image, s.header + 8);
        s.address = Read32(image, s.header + 12);
        s.rawSize = Read32(image, s.header + 16);
        s.raw = Read32(image, s.header + 20);
        if (s.raw + (uint64_t)s.rawSize > image.size())
            Refuse("the stub image is damaged: its section " + s.name + " ends past the file");
        if (s.name == ".rsrc")
            l.resources = i;
        l.sections.push_back(s);
    }
    if (l.resources == count ||
        Read32(image, l.directories + 8 * ResourceDirectoryIndex) != l.sections[l.resources].address)
        Refuse("the stub image has no resource section where the packer expects it");
    for (size_t i = l.resources + 1; i < l.sections.size(); i++)
        if (l.sections[i].name != ".reloc")
            Refuse("the stub image has a section " + l.sections[i].name +
                   " behind its resources, where the packer only knows .reloc");
    return l;
}

/* Reading the tree. */
struct TreeReader {
    const std::vector<uint8_t> &image;
    const Section &section;
    std::vector<Resource> found;
    int depth = 0;
};

size_t TreeAt(const TreeReader &t, uint32_t offset)
{
    if (offset >= t.section.rawSize)
        Refuse("the stub image's resource tables are damaged");
    return t.section.raw + offset;
}

ResourceKey KeyOf(const TreeReader &t, uint32_t field)
{
    if ((field & HighBit) == 0)
        return NumberedKey((uint16_t)field);
    ResourceKey key;
    key.named = true;
    size_t at = TreeAt(t, field & ~HighBit);
    uint32_t length = Read16(t.image, at);
    for (uint32_t i = 0; i < length; i++)
        key.name.push_back((char16_t)Read16(t.image, at + 2 + 2 * i));
    return key;
}

void ReadDirectory(TreeReader &t, uint32_t offset, Resource &path, int level)
{
    if (++t.depth > 64)
        Refuse("the stub image's resource tables are damaged");
    size_t at = TreeAt(t, offset);
    uint32_t entries = Read16(t.image, at + 12) + Read16(t.image, at + 14);
    for (uint32_t i = 0; i < entries; i++) {
        size_t entry = at + 16 + 8 * i;
        uint32_t key = Read32(t.image, entry), target = Read32(t.image, entry + 4);
        if (level == 0)
            path.type = KeyOf(t, key);
        else if (level == 1)
            path.name = KeyOf(t, key);
        else
            path.language = (uint16_t)key;
        bool directory = (target & HighBit) != 0;
        if (directory != (level < 2))
            Refuse("the stub image's resource tables are damaged");
        if (directory) {
            ReadDirectory(t, target & ~HighBit, path, level + 1);
            continue;
        }
        size_t leaf = TreeAt(t, target);
        uint32_t rva = Read32(t.image, leaf), size = Read32(t.image, leaf + 4);
        if (rva < t.section.address || rva - t.section.address + (uint64_t)size > t.section.rawSize)
            Refuse("the stub image's resource data lies outside its section");
        size_t data = t.section.raw + (rva - t.section.address);
        Resource r = path;
        r.data.assign(t.image.begin() + (long)data, t.image.begin() + (long)(data + size));
        t.found.push_back(r);
    }
    t.depth--;
}

/* Writing the tree. */
bool KeyLess(const ResourceKey &a, const ResourceKey &b)
{
    if (a.named != b.named)
        return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

bool KeyEqual(const ResourceKey &a, const ResourceKey &b)
{
    return a.named == b.named && (a.named ? a.name == b.name : a.id == b.id);
}

struct TreeWriter {
    std::vector<uint8_t> tables; /* directories and their entries */
    std::vector<uint8_t> leaves; /* data entries */
    std::vector<uint8_t> names;  /* the named keys */
    std::vector<uint8_t> data;   /* the resources' bytes */
    /* Fields to fill once the parts' places are known: offsets into
     * leaves and names, and data entries' addresses. */
    std::vector<std::pair<size_t, uint32_t>> leafFields, nameFields, dataFields;
};

void PutDirectory(TreeWriter &w, size_t at, uint32_t named, uint32_t numbered)
{
    w.tables.resize(at + 16 + 8 * (named + numbered), 0);
    w.tables[at + 12] = (uint8_t)named;
    w.tables[at + 13] = (uint8_t)(named >> 8);
    w.tables[at + 14] = (uint8_t)numbered;
    w.tables[at + 15] = (uint8_t)(numbered >> 8);
}

void PutKey(TreeWriter &w, size_t entry, const ResourceKey &key)
{
    if (!key.named) {
        Write32(w.tables, entry, key.id);
        return;
    }
    w.nameFields.push_back({entry, (uint32_t)w.names.size()});
    PutLittle16(w.names, (uint32_t)key.name.size());
    for (char16_t c : key.name)
        PutLittle16(w.names, c);
}

/* Writes the directory of resources [from, to) at the given level (all
 * sharing the keys of the levels above); its place in tables. */
uint32_t WriteLevel(TreeWriter &w, const std::vector<Resource> &r, size_t from, size_t to, int level)
{
    auto keyOf = [level](const Resource &x) {
        return level == 0 ? x.type : level == 1 ? x.name : NumberedKey(x.language);
    };
    std::vector<std::pair<size_t, size_t>> groups;
    for (size_t i = from; i < to;) {
        size_t j = i + 1;
        while (j < to && KeyEqual(keyOf(r[j]), keyOf(r[i])))
            j++;
        groups.push_back({i, j});
        i = j;
    }
    uint32_t named = 0;
    for (auto &g : groups)
        named += keyOf(r[g.first]).named ? 1 : 0;
    size_t at = w.tables.size();
    PutDirectory(w, at, named, (uint32_t)groups.size() - named);
    for (size_t k = 0; k < groups.size(); k++) {
        size_t entry = at + 16 + 8 * k;
        PutKey(w, entry, keyOf(r[groups[k].first]));
        if (level < 2) {
            uint32_t below = WriteLevel(w, r, groups[k].first, groups[k].second, level + 1);
            Write32(w.tables, entry + 4, below | HighBit);
            continue;
        }
        const Resource &leaf = r[groups[k].first];
        w.leafFields.push_back({entry + 4, (uint32_t)w.leaves.size()});
        w.dataFields.push_back({w.leaves.size(), (uint32_t)w.data.size()});
        PutLittle32(w.leaves, 0); /* the address, filled in later */
        PutLittle32(w.leaves, (uint32_t)leaf.data.size());
        PutLittle32(w.leaves, 0);
        PutLittle32(w.leaves, 0);
        w.data.insert(w.data.end(), leaf.data.begin(), leaf.data.end());
        w.data.resize(RoundUp((uint32_t)w.data.size(), 8), 0);
    }
    return (uint32_t)at;
}

std::vector<uint8_t> ResourceSection(std::vector<Resource> r, uint32_t address)
{
    std::stable_sort(r.begin(), r.end(), [](const Resource &a, const Resource &b) {
        if (!KeyEqual(a.type, b.type))
            return KeyLess(a.type, b.type);
        if (!KeyEqual(a.name, b.name))
            return KeyLess(a.name, b.name);
        return a.language < b.language;
    });
    TreeWriter w;
    WriteLevel(w, r, 0, r.size(), 0);
    uint32_t leaves = (uint32_t)w.tables.size();
    uint32_t names = leaves + (uint32_t)w.leaves.size();
    uint32_t data = RoundUp(names + (uint32_t)w.names.size(), 8);
    for (auto &f : w.leafFields)
        Write32(w.tables, f.first, leaves + f.second);
    for (auto &f : w.nameFields)
        Write32(w.tables, f.first, (names + f.second) | HighBit);
    for (auto &f : w.dataFields)
        Write32(w.leaves, f.first, address + data + f.second);
    std::vector<uint8_t> section = w.tables;
    section.insert(section.end(), w.leaves.begin(), w.leaves.end());
    section.insert(section.end(), w.names.begin(), w.names.end());
    section.resize(data, 0);
    section.insert(section.end(), w.data.begin(), w.data.end());
    return section;
}

} // namespace

ResourceKey NumberedKey(uint16_t id)
{
    ResourceKey key;
    key.id = id;
    return key;
}

ResourceKey NamedKey(const std::string &ascii)
{
    ResourceKey key;
    key.named = true;
    for (char c : ascii)
        key.name.push_back((char16_t)(c >= 'a' && c <= 'z' ? c - 32 : c));
    return key;
}

std::vector<Resource> ReadResources(const std::vector<uint8_t> &image)
{
    Layout l = ReadLayout(image);
    TreeReader t{image, l.sections[l.resources], {}};
    Resource path;
    ReadDirectory(t, 0, path, 0);
    return t.found;
}

std::vector<uint8_t> WithResources(const std::vector<uint8_t> &image, const std::vector<Resource> &resources)
{
    Layout l = ReadLayout(image);
    const Section &old = l.sections[l.resources];
    std::vector<uint8_t> rsrc = ResourceSection(resources, old.address);
    uint32_t rawSize = RoundUp((uint32_t)rsrc.size(), l.fileAlignment);
    std::vector<uint8_t> out(image.begin(), image.begin() + old.raw);
    out.insert(out.end(), rsrc.begin(), rsrc.end());
    out.resize(old.raw + rawSize, 0);
    Write32(out, old.header + 8, (uint32_t)rsrc.size());
    Write32(out, old.header + 16, rawSize);
    Write32(out, l.directories + 8 * ResourceDirectoryIndex + 4, (uint32_t)rsrc.size());
    /* The sections behind, moved by whole alignments. */
    uint32_t nextAddress = RoundUp(old.address + (uint32_t)rsrc.size(), l.sectionAlignment);
    int64_t initializedGrowth = (int64_t)rawSize - old.rawSize;
    for (size_t i = l.resources + 1; i < l.sections.size(); i++) {
        const Section &s = l.sections[i];
        uint32_t raw = (uint32_t)out.size();
        out.insert(out.end(), image.begin() + s.raw, image.begin() + s.raw + s.rawSize);
        Write32(out, s.header + 12, nextAddress);
        Write32(out, s.header + 20, raw);
        if (Read32(out, l.directories + 8 * RelocationDirectoryIndex) == s.address)
            Write32(out, l.directories + 8 * RelocationDirectoryIndex, nextAddress);
        nextAddress = RoundUp(nextAddress + std::max(s.virtualSize, s.rawSize), l.sectionAlignment);
    }
    Write32(out, l.optional + 56, nextAddress); /* SizeOfImage */
    uint32_t initialized = Read32(out, l.optional + 8);
    Write32(out, l.optional + 8, (uint32_t)((int64_t)initialized + initializedGrowth));
    SetPeChecksum(out);
    return out;
}
