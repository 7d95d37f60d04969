/* Cp1252: text conversions between the publisher's UTF-8 and the installer's
 * Windows-1252 bytes, and the CP437 that old ZIP tools wrote names in.
 *
 * The installer shows and creates names byte for byte in the ANSI code page,
 * so every name and the licence text is converted once here, strictly: a
 * character the code page lacks is an error to report, never a '?'. */
#ifndef PACK_CP1252_H
#define PACK_CP1252_H

#include <stdint.h>

#include <string>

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
bool IsValidUtf8(const std::string &text);
bool IsAscii(const std::string &text);
/* "U+4E2D" */
std::string CodePointLabel(uint32_t codePoint);
/* The UTF-8 form of one code point (for messages). */
std::string Utf8Of(uint32_t codePoint);

#endif
