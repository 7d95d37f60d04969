/* PeImage: the stub's image as the packer rewrites it for a publisher's
 * build: its resources (icon, version block, the build's values) and the
 * PE checksum.
 *
 * The linker lays the stub out as .text, .rdata, .bss, .idata, .rsrc and
 * .reloc, in that order.  Resources are addressed only by offsets inside
 * their own section and by the addresses its data entries hold, and no
 * relocation points into them, so the section can be written anew, larger
 * or smaller, with only the base relocations behind it moved: their
 * contents name pages of the sections before, which stay where they are.
 * Nothing else of the image changes: code, imports, ASLR, DEP and the
 * other header flags are the shipped stub's. */
#ifndef PACK_PE_IMAGE_H
#define PACK_PE_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

/* A resource's type or name: a number, or a name (as the resource tables
 * keep names: in capitals, e.g. MAINICON). */
struct ResourceKey {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;
};

struct Resource {
    ResourceKey type, name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

enum ResourceType : uint16_t {
    ResourceIcon = 3,
    ResourceDialog = 5,
    ResourceRcData = 10,
    ResourceGroupIcon = 14,
    ResourceVersion = 16
};

ResourceKey NumberedKey(uint16_t id);
ResourceKey NamedKey(const std::string &ascii);

/* The resources of the image, in the order of its tables; refuses an image
 * that is not a PE image laid out as the packer knows. */
std::vector<Resource> ReadResources(const std::vector<uint8_t> &image);
/* The image with its resource section replaced by these resources, the
 * sections behind it moved, the headers brought into line, the image
 * ended at its last section (no padding) and its checksum set
 * (PeChecksum.h). */
std::vector<uint8_t> WithResources(const std::vector<uint8_t> &image, const std::vector<Resource> &resources);

#endif
