/* AnsiText: the installer's Windows-1252 texts and the UTF-8 of the host's
 * command lines and transcripts. */
#ifndef SFX_ANSI_TEXT_H
#define SFX_ANSI_TEXT_H

#include <string>

std::string AnsiToUtf8(const std::string &ansi);
/* A character the code page lacks becomes '?' and clears *ok. */
std::string Utf8ToAnsi(const std::string &utf8, bool *ok = nullptr);

#endif
