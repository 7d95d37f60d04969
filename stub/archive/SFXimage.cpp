/* SFXimage: the walk down an image's resource tables (see SFXimage.h).
 *
 * The tables are a tree of three levels (type, name, language) under the
 * resource entry of the data directory; each directory is 16 bytes, its
 * count of named entries at 12 and of numbered ones at 14, followed by
 * 8-byte entries (an id, then an offset from the tree's start whose top bit
 * marks a subdirectory).  A leaf is a 16-byte data entry whose first field
 * is the data's address in memory (RVA), which the section headers turn
 * into a place in the file. */
#include "SFXimage.h"

#include "../resources/resource.h"

enum {
    ResourceDirectoryIndex = 2,
    RcDataType = 10, /* RT_RCDATA */
    SectionHeaderSize = 40,
    SubdirectoryBit = 0x80000000u
};

namespace {

struct ImageView {
    const uint8_t *bytes;
    uint32_t size;
};

bool Fits(const ImageView &v, uint32_t at, uint32_t count)
{
    return at <= v.size && count <= v.size - at;
}

uint32_t Little(const ImageView &v, uint32_t at, int count)
{
    uint32_t value = 0;
    while (count-- > 0)
        value = value << 8 | v.bytes[at + (uint32_t)count];
    return value;
}

/* The file offset of an address in memory, from the section holding it;
 * false when no section's bytes in the file hold it. */
bool FileOffsetOf(const ImageView &v, uint32_t sections, uint32_t count, uint32_t rva, uint32_t *offset)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at = sections + i * SectionHeaderSize;
        uint32_t address = Little(v, at + 12, 4), rawSize = Little(v, at + 16, 4), raw = Little(v, at + 20, 4);
        if (rva >= address && rva - address < rawSize) {
            *offset = raw + (rva - address);
            return true;
        }
    }
    return false;
}

/* In the directory at tree + directory, the entry for id: its offset field;
 * 0 when there is none, 1 when the directory does not fit. */
uint32_t EntryFor(const ImageView &v, uint32_t tree, uint32_t directory, uint32_t id, bool firstAny)
{
    uint32_t at = tree + directory;
    if (!Fits(v, at, 16))
        return 1;
    uint32_t entries = Little(v, at + 12, 2) + Little(v, at + 14, 2);
    if (!Fits(v, at + 16, entries * 8))
        return 1;
    for (uint32_t i = 0; i < entries; i++) {
        uint32_t entry = at + 16 + i * 8;
        if (firstAny || Little(v, entry, 4) == id)
            return Little(v, entry + 4, 4);
    }
    return 0;
}

} // namespace

BuildResourceSearch FindBuildResource(const uint8_t *image, uint32_t size, uint32_t *offset, uint32_t *length)
{
    ImageView v = {image, size};
    if (!Fits(v, 0, 0x40) || Little(v, 0, 2) != 0x5A4D) /* "MZ" */
        return BuildResourceNone;
    uint32_t pe = Little(v, 0x3C, 4);
    if (!Fits(v, pe, 24) || Little(v, pe, 4) != 0x00004550) /* "PE" 0 0 */
        return BuildResourceNone;
    uint32_t sectionCount = Little(v, pe + 6, 2), optionalSize = Little(v, pe + 20, 2);
    uint32_t optional = pe + 24, sections = optional + optionalSize;
    if (!Fits(v, optional, optionalSize) || !Fits(v, sections, sectionCount * SectionHeaderSize))
        return BuildResourceBroken;
    uint32_t directories = Little(v, optional, 2) == 0x20B ? optional + 112 : optional + 96;
    if (optionalSize < directories - optional + 8 * (ResourceDirectoryIndex + 1) ||
        Little(v, directories - 4, 4) <= ResourceDirectoryIndex)
        return BuildResourceNone;
    uint32_t treeRva = Little(v, directories + 8 * ResourceDirectoryIndex, 4);
    uint32_t tree;
    if (treeRva == 0)
        return BuildResourceNone;
    if (!FileOffsetOf(v, sections, sectionCount, treeRva, &tree))
        return BuildResourceBroken;
    /* Type, then name, then the first language of that name. */
    uint32_t node = 0;
    const uint32_t ids[3] = {RcDataType, BuildDataId, 0};
    for (int level = 0; level < 3; level++) {
        uint32_t found = EntryFor(v, tree, node, ids[level], level == 2);
        if (found == 0)
            return BuildResourceNone;
        if (found == 1 || ((found & SubdirectoryBit) != 0) != (level < 2))
            return BuildResourceBroken;
        node = found & ~SubdirectoryBit;
    }
    uint32_t leaf = tree + node;
    if (!Fits(v, leaf, 16))
        return BuildResourceBroken;
    uint32_t dataSize = Little(v, leaf + 4, 4);
    if (!FileOffsetOf(v, sections, sectionCount, Little(v, leaf, 4), offset) || !Fits(v, *offset, dataSize))
        return BuildResourceBroken;
    *length = dataSize;
    return BuildResourceFound;
}
