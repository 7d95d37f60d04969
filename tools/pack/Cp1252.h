/* Cp1252: the packer's text conversions between the publisher's UTF-8, the
 * Windows-1252 bytes the installer has always been given, and the CP437
 * that old ZIP tools wrote names in.
 *
 * A name or a licence that Windows-1252 holds is stored in it, as every
 * installer before names in other scripts was, so that those outputs stay
 * byte for byte what they were; anything else is stored as UTF-8.  The
 * conversion is strict: a character the code page lacks is reported to the
 * caller, which then keeps the UTF-8, never a '?'.  The code page's table
 * and the UTF-8 reader are the installer's own (TextCodes.h). */
#ifndef PACK_CP1252_H
#define PACK_CP1252_H

#include <stdint.h>

#include <string>
#include <vector>

struct Cp1252Result {
    bool ok = true;
    std::string bytes;        /* Windows-1252, when ok */
    bool invalidUtf8 = false; /* the input was not UTF-8 at all */
    uint32_t missing = 0;     /* first code point the code page lacks */
    size_t offset = 0;        /* where in the input the problem starts */
};

Cp1252Result Utf8ToCp1252(const std::string &utf8);
std::string Cp1252ToUtf8(const std::string &bytes);
std::string Cp437ToUtf8(const std::string &bytes);
/* Whether text is well-formed UTF-8 (a NUL is a character here); where it
 * stops being so in *offset. */
bool IsValidUtf8(const std::string &text, size_t *offset = nullptr);
bool IsAscii(const std::string &text);
/* Appends UTF-8 text as NUL-ended UTF-16, little-endian, as Windows'
 * resources hold texts (a byte that starts no character as U+FFFD). */
void AppendUtf16(std::vector<uint8_t> &out, const std::string &utf8);
/* "U+4E2D" */
std::string CodePointLabel(uint32_t codePoint);

#endif
