/* SFXtext: fixed-capacity byte strings (see SFXtext.h). */
#include "SFXtext.h"

#include <string.h>

// Fixed-size byte strings are built, joined, cut, searched and compared here, and passed by value.
// Every routine that adds bytes ends in TextAppendBytes, which keeps length and the closing NUL in
// step. Searches and comparisons go by length, so a NUL inside a text counts as an ordinary byte.
Text EmptyText()
{
    Text t;
    t.length = 0;
    t.bytes[0] = 0;
    return t;
}

int TextLength(const char *p)
{
    int n = 0;
    while (p[n] != 0)
        n++;
    return n;
}

static void TextAppendBytes(Text &t, const char *p, int n)
{
    int room = TextCapacity - t.length;
    /* A text cut short ends at a character's end: a lone lead byte would
     * make the rest of a log line or a box unreadable. */
    if (n > room)
        for (n = room; n > 0 && (p[n] & 0xC0) == 0x80;)
            n--;
    if (n > 0) {
        memmove(t.bytes + t.length, p, (size_t)n);
        t.length = (uint16_t)(t.length + n);
    }
    t.bytes[t.length] = 0;
}

Text TextFromBytes(const char *p, int n)
{
    Text t = EmptyText();
    TextAppendBytes(t, p, n);
    return t;
}

Text TextFrom(const char *s)
{
    return TextFromBytes(s, TextLength(s));
}

void TextAppend(Text &t, const Text &tail)
{
    TextAppendBytes(t, tail.bytes, tail.length);
}

void TextAppendString(Text &t, const char *s)
{
    TextAppendBytes(t, s, TextLength(s));
}

Text TextSlice(const Text &t, int from, int to)
{
    if (from < 1)
        from = 1;
    if (to > t.length)
        to = t.length;
    if (to < from)
        return EmptyText();
    // Positions 2 to 4 of "ABCDE" copy 3 bytes from offset 1: "BCD".
    return TextFromBytes(t.bytes + from - 1, to - from + 1);
}

int TextFind(const Text &t, const char *needle)
{
    int n = TextLength(needle);
    if (n == 0)
        return 1;
    for (int i = 0; i + n <= t.length; i++)
        if (memcmp(t.bytes + i, needle, (size_t)n) == 0)
            return i + 1;
    return 0;
}

bool TextEquals(const Text &a, const Text &b)
{
    return a.length == b.length && memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool TextEqualsString(const Text &a, const char *s)
{
    int n = TextLength(s);
    return a.length == n && memcmp(a.bytes, s, (size_t)n) == 0;
}
