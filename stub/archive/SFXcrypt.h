/* SFXcrypt: the traditional PKWARE encryption of ZIP entries, decryption
 * side, and the password step of the install pass.
 *
 * Three 32-bit EntryKeys start from the password and advance with every
 * plain byte; each stored byte is XORed with a keystream byte taken from
 * key 2 before the keys advance.  A password is accepted on one check byte,
 * the last of the 12-byte encryption header. */
#ifndef SFX_CRYPT_H
#define SFX_CRYPT_H

#include <stdint.h>

#include "../support/SFXtext.h"

extern uint32_t EntryKeys[3];
extern Text StoredPassword;
extern bool EntryAccepted;

void InitKeys(const Text &password);
void UpdateKeys(uint8_t plain);
uint8_t DecryptByte();
void DecryptBufferInPlace(uint8_t *bytes, uint32_t count);
bool CheckEncryptionHeader(uint8_t *block, uint16_t flags, uint32_t crc, uint16_t time, const Text &password);
bool PasswordStep();

#endif
