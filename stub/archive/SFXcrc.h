/* SFXcrc: the CRC-32 of the ZIP format (reflected polynomial 0xEDB88320,
 * register preset to all ones, result complemented by the caller).
 *
 * CrcUpdateByte is the one-step routine that the decryption's key schedule
 * uses; CrcUpdateBuffer folds a whole buffer and is the hot path of every
 * extracted byte, so it works on several bytes per step. */
#ifndef SFX_CRC_H
#define SFX_CRC_H

#include <stdint.h>

/* The tables these read are built on the first call. */
uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc);
void CrcUpdateBuffer(const uint8_t *bytes, int32_t count, uint32_t &crc);

#endif
