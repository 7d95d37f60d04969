/* SFXcrc: table-driven CRC-32.
 *
 * CrcTable[0] is the classic byte table: CrcTable[0][i] is the register after
 * shifting the byte i through eight steps of the reflected polynomial.
 * CrcTable[k][i] is CrcTable[0][i] shifted through k further zero bytes, so
 * that eight input bytes can be folded with eight independent look-ups
 * ("slicing by 8") instead of eight dependent ones.  The tables are built
 * once at start-up and live in the data segment (8 KiB, no allocation). */
#include "SFXcrc.h"

#include <string.h>

static uint32_t CrcTable[8][256];

void BuildCrcTable()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (int k = 1; k < 8; k++)
            CrcTable[k][i] = CrcTable[0][CrcTable[k - 1][i] & 0xFF] ^ (CrcTable[k - 1][i] >> 8);
}

void ReleaseCrcTable()
{
    /* The tables are static; nothing to release. */
}

uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc)
{
    return CrcTable[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

static uint32_t LoadLittle32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

void CrcUpdateBuffer(const uint8_t *bytes, int32_t count, uint32_t &crc)
{
    uint32_t c = crc;
    while (count >= 8) {
        uint32_t lo = LoadLittle32(bytes) ^ c;
        uint32_t hi = LoadLittle32(bytes + 4);
        c = CrcTable[7][lo & 0xFF] ^ CrcTable[6][(lo >> 8) & 0xFF] ^
            CrcTable[5][(lo >> 16) & 0xFF] ^ CrcTable[4][lo >> 24] ^
            CrcTable[3][hi & 0xFF] ^ CrcTable[2][(hi >> 8) & 0xFF] ^
            CrcTable[1][(hi >> 16) & 0xFF] ^ CrcTable[0][hi >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count > 0) {
        c = CrcTable[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
        count--;
    }
    crc = c;
}
