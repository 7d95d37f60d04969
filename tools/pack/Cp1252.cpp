/* Cp1252: strict UTF-8 decoding and the two single-byte code pages.
 *
 * The five holes of Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to no
 * character: Windows would turn them into C1 controls, which no name or
 * licence should hold, so they are treated as missing. */
#include "Cp1252.h"

#include <stdio.h>

namespace {

const uint16_t NoChar = 0xFFFF;

/* Windows-1252 bytes 0x80 to 0x9F; 0xA0 to 0xFF equal their Latin-1 code. */
const uint16_t Cp1252High[32] = {0x20AC, NoChar, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, NoChar, 0x017D, NoChar, NoChar, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, NoChar, 0x017E, 0x0178};

/* CP437 bytes 0x80 to 0xFF. */
const uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

/* Decodes one UTF-8 sequence at text[i]; its length, or 0 when it is not
 * well-formed (overlong, surrogate, beyond U+10FFFF, cut short). */
size_t DecodeUtf8At(const std::string &text, size_t i, uint32_t &codePoint)
{
    unsigned char lead = (unsigned char)text[i];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++) {
        unsigned char c = (unsigned char)text[i + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

int Cp1252ByteOf(uint32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return (int)codePoint;
    for (int k = 0; k < 32; k++)
        if (Cp1252High[k] == codePoint)
            return 0x80 + k;
    return -1;
}

} // namespace

std::string Utf8Of(uint32_t u)
{
    std::string out;
    if (u < 0x80) {
        out += (char)u;
    } else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    } else {
        out += (char)(0xF0 | (u >> 18));
        out += (char)(0x80 | ((u >> 12) & 0x3F));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    }
    return out;
}

Cp1252Result Utf8ToCp1252(const std::string &utf8)
{
    Cp1252Result r;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t u;
        size_t n = DecodeUtf8At(utf8, i, u);
        if (n == 0) {
            r.ok = false;
            r.invalidUtf8 = true;
            r.offset = i;
            return r;
        }
        int byte = Cp1252ByteOf(u);
        if (byte < 0) {
            r.ok = false;
            r.missing = u;
            r.offset = i;
            return r;
        }
        r.bytes += (char)byte;
        i += n;
    }
    return r;
}

std::string Cp1252ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        uint32_t u = c;
        if (c >= 0x80 && c < 0xA0)
            u = Cp1252High[c - 0x80] == NoChar ? 0xFFFD : Cp1252High[c - 0x80];
        out += Utf8Of(u);
    }
    return out;
}

std::string Cp437ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += Utf8Of(c < 0x80 ? c : Cp437High[c - 0x80]);
    return out;
}

bool IsValidUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        uint32_t u;
        size_t n = DecodeUtf8At(text, i, u);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool IsAscii(const std::string &text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::string CodePointLabel(uint32_t codePoint)
{
    char label[16];
    snprintf(label, sizeof label, "U+%04X", (unsigned)codePoint);
    return label;
}
