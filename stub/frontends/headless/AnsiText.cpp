/* AnsiText: conversions between Windows-1252, the headless host's code
 * page (in which typed passwords are fed to the decryption, and in which
 * the recorded message boxes are kept for the tests to compare with the
 * stub's texts), and UTF-8, in which everything else is written.  The
 * table is TextCodes.h's. */
#include "AnsiText.h"

#include <stdint.h>

#include "../../platform/TextCodes.h"

std::string AnsiToUtf8(const std::string &ansi)
{
    std::string out;
    for (unsigned char c : ansi) {
        char utf8[4];
        out.append(utf8, (size_t)EncodeUtf8(Cp1252CodePoint(c), utf8));
    }
    return out;
}

std::string Utf8ToAnsi(const std::string &utf8, bool *ok)
{
    std::string out;
    bool good = true;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t u = 0xFFFD;
        int n = DecodeUtf8(utf8.data() + i, (int)(utf8.size() - i), &u);
        i += n > 0 ? (size_t)n : 1;
        int byte = n > 0 ? Cp1252ByteOf(u) : -1;
        if (byte < 0) {
            good = false;
            byte = '?';
        }
        out += (char)byte;
    }
    if (ok != nullptr)
        *ok = good;
    return out;
}
