/* SFXcrypt: key schedule, keystream and header check.
 *
 * The keys are the caller's, and so is the password they start from,
 * which is never kept here. */
#include "SFXcrypt.h"

#include "SFXcrc.h"

static void UpdateKeys(CipherKeys *k, uint8_t plain)
{
    k->keys[0] = CrcUpdateByte(plain, k->keys[0]);
    k->keys[1] = (k->keys[1] + (k->keys[0] & 0xFF)) * 134775813u + 1;
    k->keys[2] = CrcUpdateByte((uint8_t)(k->keys[1] >> 24), k->keys[2]);
}

void InitKeys(CipherKeys *k, const Text &password)
{
    k->keys[0] = 0x12345678u;
    k->keys[1] = 0x23456789u;
    k->keys[2] = 0x34567890u;
    for (int i = 0; i < password.length; i++)
        UpdateKeys(k, (uint8_t)password.bytes[i]);
}

static uint8_t DecryptByte(const CipherKeys *k)
{
    /* Only the low 16 bits of key 2 take part, so the product of two
     * 16-bit values fits in 32 unsigned bits. */
    uint32_t t = (k->keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

void EncryptBufferInPlace(CipherKeys *k, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint8_t plain = bytes[i];
        bytes[i] = (uint8_t)(plain ^ DecryptByte(k));
        UpdateKeys(k, plain);
    }
}

void DecryptBufferInPlace(CipherKeys *k, uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint8_t plain = (uint8_t)(bytes[i] ^ DecryptByte(k));
        UpdateKeys(k, plain);
        bytes[i] = plain;
    }
}

bool CheckEncryptionHeader(CipherKeys *k, uint8_t *block, uint16_t flags, uint32_t crc, uint16_t time,
                           const Text &password)
{
    if (password.length == 0)
        return false;
    InitKeys(k, password);
    for (int i = 0; i < EncryptionHeaderSize; i++) {
        uint8_t plain = (uint8_t)(block[EncryptionHeaderSize + i] ^ DecryptByte(k));
        UpdateKeys(k, plain);
        block[i] = plain;
    }
    uint8_t check = block[EncryptionHeaderSize - 1];
    if (flags & 8)
        return check == (uint8_t)(time >> 8);
    return check == (uint8_t)(crc >> 24);
}
