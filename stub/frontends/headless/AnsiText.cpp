/* AnsiText: conversions between Windows-1252, the code page every text of
 * the installer is in, and UTF-8, in which the host's command lines,
 * transcripts and messages are written. */
#include "AnsiText.h"

#include <stdint.h>

namespace {

/* Windows-1252 positions 0x80 to 0x9F; the rest of the high half is Latin-1. */
const uint16_t Cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

std::string AnsiToUtf8(const std::string &ansi)
{
    std::string out;
    for (unsigned char c : ansi) {
        uint32_t u = c < 0x80 ? c : (c < 0xA0 ? Cp1252High[c - 0x80] : c);
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToAnsi(const std::string &utf8, bool *ok)
{
    std::string out;
    bool good = true;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        uint32_t u;
        int n;
        if (c < 0x80) {
            u = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            u = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            u = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
            n = 3;
        } else {
            u = 0xFFFD;
            n = (c & 0xF8) == 0xF0 ? 4 : 1;
        }
        i += (size_t)n;
        int byte = -1;
        if (u < 0x80 || (u >= 0xA0 && u < 0x100))
            byte = (int)u;
        for (int k = 0; k < 32 && byte < 0; k++)
            if (Cp1252High[k] == u && u != 0xFFFD)
                byte = 0x80 + k;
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
