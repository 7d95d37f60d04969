/* Encryption: the installer's key schedule and keystream (SFXcrypt) run
 * over keys the packer owns, one set per direction, so the input's
 * decryption and the output's encryption of one entry can alternate piece
 * by piece. */
#include "Encryption.h"

#include <string.h>

#include "../../stub/Dialog/SFXcmd.h"
#include "../../stub/archive/SFXcrc.h"
#include "../../stub/archive/SFXcrypt.h"
#include "Cp1252.h"
#include "HostFiles.h"
#include "Report.h"

CipherKeys StartEncryption(const std::string &password, uint32_t crc, uint8_t header[EncryptionHeaderSize])
{
    if (!SystemRandomBytes(header, EncryptionHeaderSize - 1))
        Refuse("the system gives no secure random bytes for the encryption headers");
    header[EncryptionHeaderSize - 1] = (uint8_t)(crc >> 24);
    CipherKeys keys;
    InitKeys(&keys, TextFromBytes(password.data(), (int)password.size()));
    EncryptBytes(keys, header, EncryptionHeaderSize);
    return keys;
}

/* Runs one direction of the installer's cipher over bytes with these keys,
 * in pieces its 32-bit count can hold. */
static void RunCipher(CipherKeys &keys, uint8_t *bytes, size_t count,
                      void (*inPlace)(CipherKeys *, uint8_t *, uint32_t))
{
    while (count > 0) {
        // Pieces of at most 1 GiB: 2.5 GiB goes as 1, 1 and 0.5. The keys carry over, so the split
        // does not change the output.
        uint32_t piece = count > 0x40000000u ? 0x40000000u : (uint32_t)count;
        inPlace(&keys, bytes, piece);
        bytes += piece;
        count -= piece;
    }
}

void EncryptBytes(CipherKeys &keys, uint8_t *bytes, size_t count)
{
    RunCipher(keys, bytes, count, EncryptBufferInPlace);
}

bool OpenEncryption(const std::string &password, const uint8_t header[EncryptionHeaderSize], uint16_t flags,
                    uint32_t crc, uint16_t dosTime, CipherKeys &keys)
{
    uint8_t block[2 * EncryptionHeaderSize];
    memcpy(block + EncryptionHeaderSize, header, EncryptionHeaderSize);
    return CheckEncryptionHeader(&keys, block, flags, crc, dosTime,
                                 TextFromBytes(password.data(), (int)password.size()));
}

void DecryptBytes(CipherKeys &keys, uint8_t *bytes, size_t count)
{
    RunCipher(keys, bytes, count, DecryptBufferInPlace);
}

std::string PasswordForInstaller(const std::string &utf8)
{
    if (utf8.empty())
        Refuse("the password is empty; the installer refuses an empty password");
    Cp1252Result r = Utf8ToCp1252(utf8);
    // Tested before ok, which is false here as well; otherwise the message would name U+0000 as
    // the missing character.
    if (r.invalidUtf8)
        Refuse("the password is not valid UTF-8");
    if (!r.ok)
        Refuse("the password holds a character (" + CodePointLabel(r.missing) +
               ") that Windows-1252 cannot represent, so the installer's prompt could not deliver it");
    // Counted after conversion: 79 letters "é" are 158 bytes in UTF-8 but 79 here, and pass.
    if (r.bytes.size() > LongestPassword)
        Refuse("the password is " + std::to_string(r.bytes.size()) +
               " bytes long in Windows-1252; the installer's prompt takes at most " +
               std::to_string((int)LongestPassword));
    return r.bytes;
}

std::string PasswordFromFile(const std::string &path)
{
    HostInfo info = InspectPath(path);
    if (info.kind == HostKind::Folder)
        Refuse("the password file " + Quoted(path) + " is a folder, not a file");
    /* A FIFO or a device would be waited on, maybe for ever. */
    if (info.kind == HostKind::Other)
        Refuse("the password file " + Quoted(path) + " is not a regular file");
    std::string error;
    FILE *f = info.kind == HostKind::Missing ? nullptr : OpenHostFile(path, "rb", error);
    if (f == nullptr)
        Refuse("cannot read the password file " + Quoted(path) + ": " + (error.empty() ? info.error : error));
    char bytes[PasswordFileReadSize + 1];
    size_t n = ReadHostFile(f, bytes, PasswordFileReadSize);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        Refuse("cannot read the password file " + Quoted(path));
    char password[PasswordBufferSize];
    int length = 0;
    switch (PasswordFromFileBytes(bytes, (int)n, password, &length)) {
    case PasswordFileGood: break;
    case PasswordFileEmpty: Refuse("the password file " + Quoted(path) + " holds no password on its first line");
    case PasswordFileTooLong:
        Refuse("the password on the first line of " + Quoted(path) +
               " is too large for the installer's prompt (at most " + std::to_string((int)LongestPassword) +
               " characters of Windows-1252)");
    case PasswordFileUtf16:
        Refuse("the password file " + Quoted(path) +
               " is UTF-16 (as PowerShell's Out-File writes it); the installer reads it neither: save it as UTF-8");
    case PasswordFileNotInCodePage:
        Refuse("the password in " + Quoted(path) +
               " holds a character that Windows-1252 cannot represent, so the installer's prompt could not deliver it");
    }
    return std::string(password, (size_t)length);
}
