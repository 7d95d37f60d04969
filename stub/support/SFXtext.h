/* SFXtext: the byte-string value that the installer logic passes around.
 *
 * Texts are byte strings, in UTF-8 where they hold names, paths or what
 * the user sees (platform/TextCodes.h); positions count from 1 where a
 * routine says so, and letter case is folded for A to Z only.  A Text is a
 * fixed-size value so that the stub needs no heap for names and paths: the
 * longest text the logic ever builds is a destination (255 UTF-16 units,
 * at most 765 bytes) + "\" + an entry name (at most 258 units, 774 bytes)
 * + a remap prefix, well below TextCapacity.  Every routine clamps at the
 * capacity, so a text can
 * never overrun its storage even if that reasoning were wrong. */
#ifndef SFX_TEXT_H
#define SFX_TEXT_H

#include <stdint.h>

enum { TextCapacity = 2047 };

struct Text {
    uint16_t length;
    char bytes[TextCapacity + 1]; /* always NUL-terminated after bytes[length] */
};

Text EmptyText();
/* The bytes of a NUL-terminated string. */
Text TextFrom(const char *s);
/* The first n bytes at p, taken as they are (NUL bytes included). */
Text TextFromBytes(const char *p, int n);
int TextLength(const char *p);

void TextAppend(Text &t, const Text &tail);
void TextAppendString(Text &t, const char *s);
/* Bytes from 1-based position `from` to `to` inclusive, clamped to the text:
 * a range whose end lies before its start gives an empty text. */
Text TextSlice(const Text &t, int from, int to);
/* 1-based position of the first occurrence of needle, 0 when absent. */
int TextFind(const Text &t, const char *needle);
bool TextEquals(const Text &a, const Text &b);
bool TextEqualsString(const Text &a, const char *s);

#endif
