/* TextCodes: the two encodings the installer's texts come in, and the one
 * they are all turned into.
 *
 * Inside the program every name, path and shown text is UTF-8: it holds
 * any name a publisher ships, and its ASCII bytes ('\', '/', ':', '.')
 * never occur inside another character, so the path rules can go on
 * looking at bytes.  Texts arrive in two other forms: the French messages
 * are Windows-1252 in the binary, and names without the UTF-8 flag are in
 * the machine's code page (the Win32 layer converts those with the
 * system's tables; the headless host's code page is Windows-1252).  The
 * table and the strict UTF-8 reader live here, once, for the stub, the
 * host, the packer and the tests. */
#ifndef SFX_TEXT_CODES_H
#define SFX_TEXT_CODES_H

#include <stdint.h>

/* The code point of a Windows-1252 byte.  0x80 to 0x9F hold the code
 * page's own letters and signs; its five holes (0x81, 0x8D, 0x8F, 0x90,
 * 0x9D) have no character and read as U+FFFD.  0xA0 to 0xFF equal their
 * code points. */
inline uint32_t Cp1252CodePoint(unsigned char c)
{
    static const uint16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    return (c & 0xE0) == 0x80 ? high[c - 0x80] : c;
}

/* The Windows-1252 byte of a code point, the table read backwards; -1 when
 * the code page lacks it (U+FFFD included, which the table gives its
 * holes, so nothing converts to a hole). */
inline int Cp1252ByteOf(uint32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return (int)codePoint;
    for (int c = 0x80; c < 0xA0; c++)
        if (codePoint != 0xFFFD && Cp1252CodePoint((unsigned char)c) == codePoint)
            return c;
    return -1;
}

/* Writes the UTF-8 of a code point (at most U+10FFFF) to out; its length. */
inline int EncodeUtf8(uint32_t codePoint, char *out)
{
    if (codePoint < 0x80) {
        out[0] = (char)codePoint;
        return 1;
    }
    int length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
    /* The lead byte: as many high bits set as the sequence has bytes. */
    static const unsigned char lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = length - 1; i > 0; i--, codePoint >>= 6)
        out[i] = (char)(0x80 | (codePoint & 0x3F));
    out[0] = (char)(lead[length] | codePoint);
    return length;
}

/* The n bytes of Windows-1252 at p as UTF-8 in out, with a NUL: the
 * length written, or -1 when out's size bytes cannot hold it.  What the
 * platform layers of the hosts (the headless one, the packer's) make of a
 * name in the code page, theirs being Windows-1252. */
inline int Cp1252ToUtf8(const char *p, int n, char *out, int size)
{
    int length = 0;
    for (int i = 0; i < n; i++) {
        char utf8[4];
        int step = EncodeUtf8(Cp1252CodePoint((unsigned char)p[i]), utf8);
        if (length + step >= size)
            return -1;
        for (int k = 0; k < step; k++)
            out[length++] = utf8[k];
    }
    out[length] = 0;
    return length;
}

/* Reads one UTF-8 sequence from the n > 0 bytes at p: its length, with its
 * code point in *codePoint, or 0 when it is not well formed.  Strict, as a
 * name must be before any rule looks at it: an overlong form could hide a
 * '/' or a '.', a surrogate has no place in a name Windows can make, and a
 * sequence cut by the end is not a character. */
inline int DecodeUtf8(const char *p, int n, uint32_t *codePoint)
{
    unsigned char c = (unsigned char)p[0];
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    }
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || c > 0xF4 || length > n)
        return 0;
    uint32_t value = c & (0x7F >> length);
    for (int i = 1; i < length; i++) {
        unsigned char k = (unsigned char)p[i];
        if ((k & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (k & 0x3F);
    }
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

/* The n bytes of UTF-8 at p in Windows-1252 at out (n bytes are room
 * enough: a character never takes fewer in UTF-8): the length, or -1 when
 * the bytes are not UTF-8, -2 when the code page lacks one of them.
 * What the hosts (the headless one, the packer's), whose code page is
 * Windows-1252, make of a password file's line. */
inline int Utf8ToCp1252(const char *p, int n, char *out)
{
    int length = 0;
    for (int i = 0, step; i < n; i += step) {
        uint32_t codePoint;
        if ((step = DecodeUtf8(p + i, n - i, &codePoint)) == 0)
            return -1;
        int byte = Cp1252ByteOf(codePoint);
        if (byte < 0)
            return -2;
        out[length++] = (char)byte;
    }
    return length;
}

/* PlatformUtf8ToAnsi on a host whose code page is Windows-1252 (the
 * headless one, the packer's): text's NUL-ended UTF-8 in at most size
 * bytes at out; the length, 0 when text is not UTF-8, -2 when it does not
 * fit or the code page lacks one of its characters. */
inline int Utf8TextToCp1252(const char *text, char *out, int size)
{
    int n = 0;
    while (text[n] != 0)
        n++;
    int length = n <= size ? Utf8ToCp1252(text, n, out) : -2;
    return length == -1 ? 0 : length;
}

/* Whether the n bytes at p are well-formed UTF-8 without a NUL. */
inline bool IsNameUtf8(const char *p, int n)
{
    uint32_t codePoint;
    for (int i = 0, step; i < n; i += step)
        if ((step = DecodeUtf8(p + i, n - i, &codePoint)) == 0 || codePoint == 0)
            return false;
    return true;
}

/* How many UTF-16 units Windows counts for the n bytes of UTF-8 at p, the
 * unit its path limits are in: one per character, two beyond U+FFFF.  A
 * byte that starts no character counts one, as Windows would put U+FFFD
 * there. */
inline int Utf16Length(const char *p, int n)
{
    int units = 0;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)p[i];
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

#endif
