/* Encryption: key schedule and keystream, encrypting side.
 *
 * Keys start at 0x12345678, 0x23456789, 0x34567890 and take every password
 * byte, then every plain byte:  key0 = crc-step(key0, byte);
 * key1 = (key1 + low byte of key0) * 134775813 + 1;  key2 = crc-step(key2,
 * high byte of key1).  The keystream byte comes from the low 16 bits of key2
 * (t = those bits | 2; (t * (t ^ 1)) >> 8) and is taken before the keys
 * advance with the plain byte. */
#include "Encryption.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "Cp1252.h"
#include "Report.h"

namespace {

struct Keys {
    uint32_t k0, k1, k2;
};

uint32_t CrcTable[256];

void BuildCrcTableOnce()
{
    if (CrcTable[1] != 0)
        return;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[i] = c;
    }
}

/* One CRC-32 step, without the complements of a whole CRC. */
uint32_t CrcStep(uint32_t crc, uint8_t byte)
{
    return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

void AdvanceKeys(Keys &keys, uint8_t plain)
{
    keys.k0 = CrcStep(keys.k0, plain);
    keys.k1 = (keys.k1 + (keys.k0 & 0xFF)) * 134775813u + 1;
    keys.k2 = CrcStep(keys.k2, (uint8_t)(keys.k1 >> 24));
}

uint8_t KeystreamByte(const Keys &keys)
{
    uint32_t t = (keys.k2 & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

Keys KeysFromPassword(const std::string &password)
{
    Keys keys = {0x12345678u, 0x23456789u, 0x34567890u};
    for (unsigned char c : password)
        AdvanceKeys(keys, c);
    return keys;
}

void EncryptInPlace(Keys &keys, uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint8_t plain = bytes[i];
        bytes[i] = (uint8_t)(plain ^ KeystreamByte(keys));
        AdvanceKeys(keys, plain);
    }
}

void DecryptInPlace(Keys &keys, uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint8_t plain = (uint8_t)(bytes[i] ^ KeystreamByte(keys));
        AdvanceKeys(keys, plain);
        bytes[i] = plain;
    }
}

bool ReadUrandom(uint8_t *buffer, size_t count)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    return done == count;
}

} // namespace

void SecureRandomBytes(uint8_t *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(buffer + done, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    if (done < count && !ReadUrandom(buffer, count))
        Refuse("the system gives no secure random bytes for the encryption headers");
}

std::vector<uint8_t> EncryptEntryData(const std::string &password, uint8_t checkByte, const uint8_t *data, size_t size)
{
    BuildCrcTableOnce();
    std::vector<uint8_t> out(EncryptionHeaderSize + size);
    SecureRandomBytes(out.data(), EncryptionHeaderSize - 1);
    out[EncryptionHeaderSize - 1] = checkByte;
    if (size > 0)
        std::copy(data, data + size, out.begin() + EncryptionHeaderSize);
    Keys keys = KeysFromPassword(password);
    EncryptInPlace(keys, out.data(), out.size());
    return out;
}

bool DecryptEntryData(const std::string &password, const uint8_t *data, size_t size, uint16_t flags, uint32_t crc,
                      uint16_t dosTime, std::vector<uint8_t> &plain)
{
    if (size < EncryptionHeaderSize)
        return false;
    BuildCrcTableOnce();
    std::vector<uint8_t> bytes(data, data + size);
    Keys keys = KeysFromPassword(password);
    DecryptInPlace(keys, bytes.data(), bytes.size());
    uint8_t expected = (flags & 8) ? (uint8_t)(dosTime >> 8) : (uint8_t)(crc >> 24);
    if (bytes[EncryptionHeaderSize - 1] != expected)
        return false;
    plain.assign(bytes.begin() + EncryptionHeaderSize, bytes.end());
    return true;
}

std::string PasswordForInstaller(const std::string &utf8)
{
    if (utf8.empty())
        Refuse("the password is empty; the installer refuses an empty password");
    Cp1252Result r = Utf8ToCp1252(utf8);
    if (r.invalidUtf8)
        Refuse("the password is not valid UTF-8");
    if (!r.ok)
        Refuse("the password holds a character (" + CodePointLabel(r.missing) +
               ") that Windows-1252 cannot represent, so the installer's prompt could not deliver it");
    if (r.bytes.size() > LongestPassword)
        Refuse("the password is " + std::to_string(r.bytes.size()) +
               " bytes long in Windows-1252; the installer's prompt takes at most " +
               std::to_string((int)LongestPassword));
    return r.bytes;
}

std::string PasswordFromFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        Refuse("cannot read a password from " + Quoted(path));
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
