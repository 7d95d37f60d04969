/* PeChecksum: finds the field through the MS-DOS header's pointer to the
 * PE signature; the field lies 64 bytes into the optional header for both
 * PE32 and PE32+. */
#include "PeChecksum.h"

namespace {

uint32_t LittleAt(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | b[at + (size_t)i];
    return value;
}

} // namespace

bool FindPeChecksumField(const std::vector<uint8_t> &image, size_t &at)
{
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z')
        return false;
    size_t pe = LittleAt(image, 0x3C, 4);
    /* The signature (4), the file header (20), then the optional header. */
    if (pe > image.size() || image.size() - pe < 24 + 68 || LittleAt(image, pe, 4) != 0x00004550u)
        return false;
    at = pe + 24 + 64;
    return true;
}

uint32_t PeChecksumOf(const std::vector<uint8_t> &image, size_t fieldAt)
{
    uint64_t sum = 0;
    /* i - fieldAt is unsigned: below the field it wraps far above 4. */
    for (size_t i = 0; i < image.size(); i += 2) {
        uint32_t low = i - fieldAt < 4 ? 0 : image[i];
        uint32_t high = i + 1 >= image.size() || i + 1 - fieldAt < 4 ? 0 : image[i + 1];
        sum += low | (high << 8);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return (uint32_t)sum + (uint32_t)image.size();
}

bool SetPeChecksum(std::vector<uint8_t> &image)
{
    size_t at;
    if (!FindPeChecksumField(image, at))
        return false;
    uint32_t sum = PeChecksumOf(image, at);
    for (int i = 0; i < 4; i++)
        image[at + (size_t)i] = (uint8_t)(sum >> (8 * i));
    return true;
}
