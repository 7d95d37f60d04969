/* LittleEndian: the one reader of ZIP's little-endian fields, for the
 * installer, the packer, the fuzz targets and the tests alike.
 *
 * Inline, so that the stub's image holds no call for a two-byte load, and
 * here at the bottom of the layers, so that any file may include it. */
#ifndef SFX_LITTLE_ENDIAN_H
#define SFX_LITTLE_ENDIAN_H

#include <stdint.h>

inline uint16_t Little16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

inline uint32_t Little32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint64_t Little64(const uint8_t *p)
{
    return (uint64_t)Little32(p) | ((uint64_t)Little32(p + 4) << 32);
}

#endif
