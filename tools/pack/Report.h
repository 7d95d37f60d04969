/* Report: how the packer tells the publisher what it refuses and what it
 * merely warns about.
 *
 * A refusal unwinds to main, which removes any half-written output and exits
 * non-zero; the message is the only thing printed.  Texts are UTF-8. */
#ifndef PACK_REPORT_H
#define PACK_REPORT_H

#include <stdexcept>
#include <string>

struct Refusal : std::runtime_error {
    explicit Refusal(const std::string &message) : std::runtime_error(message) {}
};

[[noreturn]] void Refuse(const std::string &message);
void Warn(const std::string &message);
void Note(const std::string &message);
/* Control characters (a NUL, a line feed) as \xNN, so that a message
 * stays one line and shows what a name really holds. */
std::string Escaped(const std::string &utf8);
/* Whether text holds a control character (0x00-0x1F, 0x7F): what Escaped
 * shows as \xNN, and what no value of the publisher's may hold. */
bool HoldsControlCharacter(const std::string &text);
/* A name or path between double quotes, escaped, for messages. */
std::string Quoted(const std::string &utf8);
/* Silences notes (not warnings or refusals). */
void SetQuiet(bool quiet);

#endif
