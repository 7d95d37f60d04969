/* SFXcrypt: the traditional PKWARE encryption of ZIP entries, decryption
 * side.
 *
 * Three 32-bit EntryKeys start from the password and advance with every
 * plain byte; each stored byte is XORed with a keystream byte taken from
 * key 2 before the keys advance.  A password is accepted on one check byte,
 * the last of the 12-byte encryption header. */
#ifndef SFX_CRYPT_H
#define SFX_CRYPT_H

#include <stdint.h>

#include "../support/SFXtext.h"

enum { EncryptionHeaderSize = 12 };

/* The three 32-bit keys of one entry's cipher; the keystream byte comes
 * from key 2.  The caller owns them, so that one entry's decryption and
 * another's encryption (the packer) can take turns. */
struct CipherKeys {
    uint32_t keys[3];
};

void DecryptBufferInPlace(CipherKeys *keys, uint8_t *bytes, uint32_t count);

/* For the packer, which writes what the installer reads: the keys started
 * from a password and the same keystream run the other way.  The stub
 * itself never encrypts. */
void InitKeys(CipherKeys *keys, const Text &password);
void EncryptBufferInPlace(CipherKeys *keys, uint8_t *bytes, uint32_t count);
/* Starts the keys from password and decrypts the encryption header: block
 * holds 24 bytes, the header as read in its second half; its plain bytes
 * land in the first.  True when the check byte agrees (with the time's high
 * byte when flags bit 3 is set, else the CRC's); the keys are then ready
 * for the entry's data.  An empty password is refused. */
bool CheckEncryptionHeader(CipherKeys *keys, uint8_t *block, uint16_t flags, uint32_t crc, uint16_t time,
                           const Text &password);

#endif
