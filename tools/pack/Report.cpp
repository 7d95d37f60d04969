/* Report: messages on stderr with the tool's name in front, so that they
 * stand out in a build log. */
#include "Report.h"

#include <stdio.h>

#include "HostFiles.h"

// Formats the tool's messages and makes names fit to print in them. Refusals are thrown for the
// caller to report, while warnings and notes are written to stderr at once; the quiet flag holds
// back notes only.
static bool QuietNotes = false;

void Refuse(const std::string &message)
{
    throw Refusal(message);
}

void Warn(const std::string &message)
{
    WriteHostText(stderr, "sfx-pack: warning: " + message + "\n");
}

void Note(const std::string &message)
{
    if (!QuietNotes)
        WriteHostText(stderr, "sfx-pack: " + message + "\n");
}

static bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool HoldsControlCharacter(const std::string &text)
{
    for (unsigned char c : text)
        if (IsControl(c))
            return true;
    return false;
}

std::string Escaped(const std::string &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, since a signed char would make UTF-8 bytes from 0x80 up negative and so
    // count as controls.
    for (unsigned char c : utf8) {
        if (IsControl(c)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string Quoted(const std::string &utf8)
{
    return "\"" + Escaped(utf8) + "\"";
}

void SetQuiet(bool quiet)
{
    QuietNotes = quiet;
}
