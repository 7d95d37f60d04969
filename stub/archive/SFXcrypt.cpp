/* SFXcrypt: key schedule, keystream and header check.
 *
 * The keys are the only state; the password they start from is the
 * caller's and never kept here. */
#include "SFXcrypt.h"

#include "SFXcrc.h"

/* Three 32-bit keys; the keystream byte comes from key 2. */
struct KeyState {
    uint32_t keys[3];
};
static KeyState EntryKeys;

static void UpdateKeys(uint8_t plain)
{
    EntryKeys.keys[0] = CrcUpdateByte(plain, EntryKeys.keys[0]);
    EntryKeys.keys[1] = (EntryKeys.keys[1] + (EntryKeys.keys[0] & 0xFF)) * 134775813u + 1;
    EntryKeys.keys[2] = CrcUpdateByte((uint8_t)(EntryKeys.keys[1] >> 24), EntryKeys.keys[2]);
}

void InitKeys(const Text &password)
{
    EntryKeys.keys[0] = 0x12345678u;
    EntryKeys.keys[1] = 0x23456789u;
    EntryKeys.keys[2] = 0x34567890u;
    for (int i = 0; i < password.length; i++)
        UpdateKeys((uint8_t)password.bytes[i]);
}

static uint8_t DecryptByte()
{
    /* Only the low 16 bits of key 2 take part, so the product of two
     * 16-bit values fits in 32 unsigned bits. */
    uint32_t t = (EntryKeys.keys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

void GetKeys(uint32_t keys[3])
{
    for (int i = 0; i < 3; i++)
        keys[i] = EntryKeys.keys[i];
}

void SetKeys(const uint32_t keys[3])
{
    for (int i = 0; i < 3; i++)
        EntryKeys.keys[i] = keys[i];
}

void EncryptBufferInPlace(uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint8_t plain = bytes[i];
        bytes[i] = (uint8_t)(plain ^ DecryptByte());
        UpdateKeys(plain);
    }
}

void DecryptBufferInPlace(uint8_t *bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint8_t plain = (uint8_t)(bytes[i] ^ DecryptByte());
        UpdateKeys(plain);
        bytes[i] = plain;
    }
}

bool CheckEncryptionHeader(uint8_t *block, uint16_t flags, uint32_t crc, uint16_t time, const Text &password)
{
    if (password.length == 0)
        return false;
    InitKeys(password);
    for (int i = 0; i < EncryptionHeaderSize; i++) {
        uint8_t plain = (uint8_t)(block[EncryptionHeaderSize + i] ^ DecryptByte());
        UpdateKeys(plain);
        block[i] = plain;
    }
    uint8_t check = block[EncryptionHeaderSize - 1];
    if (flags & 8)
        return check == (uint8_t)(time >> 8);
    return check == (uint8_t)(crc >> 24);
}
