/* Cp1252: the conversions over the installer's Windows-1252 table and
 * strict UTF-8 reader (TextCodes.h), and the packer's own CP437 table,
 * which only input ZIPs need.
 *
 * The five holes of Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to no
 * character: Windows would turn them into C1 controls, which no name or
 * licence should hold, so no code point converts to them. */
#include "Cp1252.h"

#include <stdio.h>

#include "../../stub/platform/TextCodes.h"

namespace {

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

/* One UTF-8 sequence at text[i]: its length, 0 when it is not well formed. */
int DecodeAt(const std::string &text, size_t i, uint32_t &codePoint)
{
    size_t left = text.size() - i;
    return DecodeUtf8(text.data() + i, left > 4 ? 4 : (int)left, &codePoint);
}

std::string Utf8Of(uint32_t codePoint)
{
    char bytes[4];
    return std::string(bytes, (size_t)EncodeUtf8(codePoint, bytes));
}

} // namespace

Cp1252Result Utf8ToCp1252(const std::string &utf8)
{
    Cp1252Result r;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t u;
        int n = DecodeAt(utf8, i, u);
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
        i += (size_t)n;
    }
    return r;
}

std::string Cp1252ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += Utf8Of(Cp1252CodePoint(c));
    return out;
}

std::string Cp437ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += Utf8Of(c < 0x80 ? c : Cp437High[c - 0x80]);
    return out;
}

bool IsValidUtf8(const std::string &text, size_t *offset)
{
    for (size_t i = 0; i < text.size();) {
        uint32_t u;
        int n = DecodeAt(text, i, u);
        if (n == 0) {
            if (offset != nullptr)
                *offset = i;
            return false;
        }
        i += (size_t)n;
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

void AppendUtf16(std::vector<uint8_t> &out, const std::string &utf8)
{
    auto put = [&out](uint32_t unit) {
        out.push_back((uint8_t)unit);
        out.push_back((uint8_t)(unit >> 8));
    };
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = 0xFFFD;
        int n = DecodeUtf8(utf8.data() + i, (int)(utf8.size() - i), &c);
        i += (size_t)(n > 0 ? n : 1);
        if (n == 0)
            c = 0xFFFD;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    put(0);
}
