/* NameCase: how the file system tells two names apart, letter case aside.
 *
 * One rule for the whole program: the headless host matches file names
 * with it, the installer's logic compares the post-install command with
 * the entries' names with it, and the packer refuses two names that it
 * takes for one, so a name the file system would open as an entry's file
 * is also taken for that entry.  Names are UTF-8 (TextCodes.h); the rule
 * is NTFS's upper-case table for the scripts publishers ship names in:
 * Latin-1, Latin Extended-A, Greek and Cyrillic.  Other letters (Armenian,
 * the rarer Latin blocks) are left as they are, which can only make two
 * names look different that Windows takes for one: the host then keeps
 * both where Windows would keep one, which no test relies on. */
#ifndef SFX_NAME_CASE_H
#define SFX_NAME_CASE_H

#include <stdint.h>

#include "TextCodes.h"

/* The capital NTFS gives a code point.  ß, µ and the dotless and dotted
 * i (U+0131, U+0130) stay as they are, as they do in NTFS's table. */
inline uint32_t UpperNameCodePoint(uint32_t c)
{
    if (c - 'a' < 26 || (c - 0xE0 < 0x1F && c != 0xF7)) /* ASCII, Latin-1 */
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c - 0x100 < 0x80) { /* Latin Extended-A: pairs, capital first... */
        if ((c - 0x100 < 0x30 || c - 0x132 < 6 || c - 0x14A < 0x2E) && (c & 1))
            return c - 1;
        /* ...but from Ĺ to ň and from Ź to ž the capital comes second. */
        if ((c - 0x139 < 0x10 || c - 0x179 < 6) && !(c & 1))
            return c - 1;
        return c;
    }
    if (c - 0x3B1 < 0x1B && c != 0x3C2) /* Greek α-ω, ϊ, ϋ */
        return c - 0x20;
    if (c == 0x3C2) /* final sigma */
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    if (c - 0x3AD < 3) /* έ ή ί */
        return c - 0x25;
    if (c - 0x3CC < 3) /* ό ύ ώ */
        return c - (c == 0x3CC ? 0x40 : 0x3F);
    if (c - 0x430 < 0x20) /* Cyrillic а-я */
        return c - 0x20;
    if (c - 0x450 < 0x10) /* ѐ-џ */
        return c - 0x50;
    return c;
}

/* The n bytes of UTF-8 at p with every letter in its capital, in place:
 * UpperNameCodePoint keeps ASCII in ASCII and the two-byte letters in two
 * bytes, so a name keeps its length.  A byte that starts no character
 * stays as it is.  The hosts' keys for names that are one file. */
inline void UpperNameUtf8(char *p, int n)
{
    for (int i = 0; i < n;) {
        uint32_t c;
        int k = DecodeUtf8(p + i, n - i, &c);
        if (k == 0) {
            i++;
            continue;
        }
        EncodeUtf8(UpperNameCodePoint(c), p + i);
        i += k;
    }
}

/* Whether the a and b bytes of UTF-8 at pa and pb name one file.  A byte
 * that starts no character is compared as it is. */
inline bool SameNameUtf8(const char *pa, int a, const char *pb, int b)
{
    int i = 0, j = 0;
    while (i < a && j < b) {
        uint32_t ca, cb;
        int na = DecodeUtf8(pa + i, a - i, &ca), nb = DecodeUtf8(pb + j, b - j, &cb);
        if (na == 0)
            ca = 0x110000 + (unsigned char)pa[i], na = 1;
        if (nb == 0)
            cb = 0x110000 + (unsigned char)pb[j], nb = 1;
        if (UpperNameCodePoint(ca) != UpperNameCodePoint(cb))
            return false;
        i += na;
        j += nb;
    }
    return i == a && j == b;
}

#endif
