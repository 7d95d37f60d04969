/* Encryption: the traditional ZIP encryption that the installer decrypts,
 * writing side.
 *
 * Each encrypted entry's data is a 12-byte header followed by the
 * compressed data, all XORed with a keystream that the password starts and
 * every plain byte advances.  The header's first 11 bytes are random, so the
 * keystream differs between entries with the same password; its last byte is
 * the check byte the installer tests a password against.  The key schedule
 * and the keystream are the installer's (SFXcrypt); only the direction of
 * the XOR is the packer's. */
#ifndef PACK_ENCRYPTION_H
#define PACK_ENCRYPTION_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "../../stub/archive/SFXcrypt.h"

enum { LongestPassword = 79 };

/* Keys started from password (Windows-1252), and the 12-byte header for an
 * entry whose CRC-32 is crc, encrypted; bytes then go through EncryptBytes. */
CipherKeys StartEncryption(const std::string &password, uint32_t crc, uint8_t header[EncryptionHeaderSize]);
void EncryptBytes(CipherKeys &keys, uint8_t *bytes, size_t count);
/* The installer's password check on an encryption header (flag bit 3 takes
 * the check byte from the time); on true, keys are ready for the data. */
bool OpenEncryption(const std::string &password, const uint8_t header[EncryptionHeaderSize], uint16_t flags,
                    uint32_t crc, uint16_t dosTime, CipherKeys &keys);
void DecryptBytes(CipherKeys &keys, uint8_t *bytes, size_t count);
/* The Windows-1252 form of the publisher's password, refused when the
 * installer's prompt could not deliver it (empty, too long, or holding a
 * character the code page lacks).  The message never quotes the password. */
std::string PasswordForInstaller(const std::string &utf8);
/* The password of a password file, read as the installer's /PWDFILE=
 * reads it (PasswordFromFileBytes): Windows-1252, ready for the cipher;
 * refused with the reason when the installer would refuse it. */
std::string PasswordFromFile(const std::string &path);

#endif
