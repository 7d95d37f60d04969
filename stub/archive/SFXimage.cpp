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

#include "../platform/LittleEndian.h"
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

/* The fields at at of bytes already checked to lie in the view. */
uint32_t Field16(const ImageView &v, uint32_t at)
{
    return Little16(v.bytes + at);
}

uint32_t Field32(const ImageView &v, uint32_t at)
{
    return Little32(v.bytes + at);
}

/* The file offset of an address in memory, from the section holding it;
 * false when no section's bytes in the file hold it. */
bool FileOffsetOf(const ImageView &v, uint32_t sections, uint32_t count, uint32_t rva, uint32_t *offset)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at = sections + i * SectionHeaderSize;
        uint32_t address = Field32(v, at + 12), rawSize = Field32(v, at + 16), raw = Field32(v, at + 20);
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
    uint32_t entries = Field16(v, at + 12) + Field16(v, at + 14);
    if (!Fits(v, at + 16, entries * 8))
        return 1;
    for (uint32_t i = 0; i < entries; i++) {
        uint32_t entry = at + 16 + i * 8;
        if (firstAny || Field32(v, entry) == id)
            return Field32(v, entry + 4);
    }
    return 0;
}

} // namespace

BuildResourceSearch FindBuildResource(const uint8_t *image, uint32_t size, uint32_t *offset, uint32_t *length)
{
    ImageView v = {image, size};
    if (!Fits(v, 0, 0x40) || Field16(v, 0) != 0x5A4D) /* "MZ" */
        return BuildResourceNone;
    uint32_t pe = Field32(v, 0x3C);
    if (!Fits(v, pe, 24) || Field32(v, pe) != 0x00004550) /* "PE" 0 0 */
        return BuildResourceNone;
    uint32_t sectionCount = Field16(v, pe + 6), optionalSize = Field16(v, pe + 20);
    uint32_t optional = pe + 24, sections = optional + optionalSize;
    if (!Fits(v, optional, optionalSize) || !Fits(v, sections, sectionCount * SectionHeaderSize))
        return BuildResourceBroken;
    uint32_t directories = Field16(v, optional) == 0x20B ? optional + 112 : optional + 96;
    if (optionalSize < directories - optional + 8 * (ResourceDirectoryIndex + 1) ||
        Field32(v, directories - 4) <= ResourceDirectoryIndex)
        return BuildResourceNone;
    uint32_t treeRva = Field32(v, directories + 8 * ResourceDirectoryIndex);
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
    uint32_t dataSize = Field32(v, leaf + 4);
    if (!FileOffsetOf(v, sections, sectionCount, Field32(v, leaf), offset) || !Fits(v, *offset, dataSize))
        return BuildResourceBroken;
    *length = dataSize;
    return BuildResourceFound;
}
