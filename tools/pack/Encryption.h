/* Encryption: the traditional ZIP encryption that the installer decrypts.
 *
 * Each encrypted entry's data is a 12-byte header followed by the
 * compressed data, all XORed with a keystream that the password starts and
 * every plain byte advances.  The header's first 11 bytes are random, so the
 * keystream differs between entries with the same password; its last byte is
 * the check byte the installer tests a password against. */
#ifndef PACK_ENCRYPTION_H
#define PACK_ENCRYPTION_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum { EncryptionHeaderSize = 12, LongestPassword = 79 };

/* The 12-byte header followed by the data, encrypted with password
 * (Windows-1252 bytes); checkByte is the high byte of the entry's CRC-32. */
std::vector<uint8_t> EncryptEntryData(const std::string &password, uint8_t checkByte, const uint8_t *data, size_t size);
/* The compressed data of an encrypted entry, when password opens it: the
 * check byte (from the time when flag bit 3 is set, else from the CRC)
 * matches.  Only that one byte is tested; the caller checks the CRC. */
bool DecryptEntryData(const std::string &password, const uint8_t *data, size_t size, uint16_t flags, uint32_t crc,
                      uint16_t dosTime, std::vector<uint8_t> &plain);
/* Fills buffer from the system's secure random source; refuses when there
 * is none. */
void SecureRandomBytes(uint8_t *buffer, size_t count);
/* The Windows-1252 form of the publisher's password, refused when the
 * installer's prompt could not deliver it (empty, too long, or holding a
 * character the code page lacks).  The message never quotes the password. */
std::string PasswordForInstaller(const std::string &utf8);
/* The first line of a password file, without its line end. */
std::string PasswordFromFile(const std::string &path);

#endif
