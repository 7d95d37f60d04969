/* SFXcrypt: key schedule, keystream, header check and password step.
 *
 * The typed password lives only in StoredPassword and the prompt's buffer;
 * it is never written to a file, a status line or a message. */
#include "SFXcrypt.h"

#include <stdlib.h>
#include <string.h>

#include "../Dialog/SFXdlg.h"
#include "../support/SFXmem.h"
#include "../platform/Platform.h"
#include "SFXarch.h"
#include "SFXcrc.h"

uint32_t EntryKeys[3];
Text StoredPassword = {0, {0}};
bool EntryAccepted;

enum { EncryptionHeaderSize = 12, PasswordPrompts = 3 };

void UpdateKeys(uint8_t plain)
{
    EntryKeys[0] = CrcUpdateByte(plain, EntryKeys[0]);
    EntryKeys[1] = (EntryKeys[1] + (EntryKeys[0] & 0xFF)) * 134775813u + 1;
    EntryKeys[2] = CrcUpdateByte((uint8_t)(EntryKeys[1] >> 24), EntryKeys[2]);
}

void InitKeys(const Text &password)
{
    EntryKeys[0] = 0x12345678u;
    EntryKeys[1] = 0x23456789u;
    EntryKeys[2] = 0x34567890u;
    for (int i = 0; i < password.length; i++)
        UpdateKeys((uint8_t)password.bytes[i]);
}

uint8_t DecryptByte()
{
    /* Only the low 16 bits of key 2 take part, so the product of two
     * 16-bit values fits in 32 unsigned bits. */
    uint32_t t = (EntryKeys[2] & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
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

bool PasswordStep()
{
    EntryAccepted = false;
    if ((LocalHeader.flags & 1) == 0) {
        EntryAccepted = true;
        return true;
    }
    uint8_t *block = (uint8_t *)AllocateChecked(2 * EncryptionHeaderSize);
    if (block == 0)
        return false;
    memset(block, 0, 2 * EncryptionHeaderSize);
    PlatformRead(ArchiveHandle, block, EncryptionHeaderSize);
    memcpy(block + EncryptionHeaderSize, block, EncryptionHeaderSize);
    if (StoredPassword.length != 0)
        EntryAccepted =
            CheckEncryptionHeader(block, LocalHeader.flags, LocalHeader.crc32, LocalHeader.modTime, StoredPassword);
    for (int attempt = 0; attempt < PasswordPrompts && !EntryAccepted; attempt++) {
        UiRunPasswdPrompt();
        StoredPassword = NameFromBuffer(PasswordBuffer, (uint16_t)PasswordLength);
        EntryAccepted =
            CheckEncryptionHeader(block, LocalHeader.flags, LocalHeader.crc32, LocalHeader.modTime, StoredPassword);
    }
    ReleaseChecked(block);
    return EntryAccepted;
}
