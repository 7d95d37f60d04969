/* Languages: the words an installer can speak, one table a language.
 *
 * Every table holds each of the stub's texts (SFX_TEXT_NAMES and
 * SFX_DIALOG_TEXT_NAMES in stub/support/SFXtexts.h) once, in UTF-8.  French is the stub's own,
 * read from SFXtexts.h; the others are tables here.  A third language is
 * one more table in Languages.cpp and one line in BuiltInLanguages; a
 * publisher may bring a table of his own as a texts file (--texts), which
 * --print-texts starts from:
 *
 *   # comments and empty lines are skipped
 *   language = 0x07                 (a Windows primary language id)
 *   MainCaption = "Installation"    (one line a text; \" and \\ escape)
 *
 * Every text the stub has must be given once; none may hold a control
 * character. */
#ifndef PACK_LANGUAGES_H
#define PACK_LANGUAGES_H

#include <stdint.h>

#include <string>
#include <vector>

struct LanguageTable {
    std::string code;               /* fr, en; "file" for a texts file */
    uint16_t primaryLanguage;       /* Windows' primary language id: 0x0C French */
    std::vector<std::string> texts; /* TextIdCount texts, in TextId order */
};

/* The codes --language takes besides auto, in the order --help lists them. */
std::vector<std::string> BuiltInLanguageCodes();
/* The table of a built-in language; refuses an unknown code. */
LanguageTable BuiltInLanguage(const std::string &code);
/* A publisher's table, checked for completeness; refuses it otherwise,
 * naming the line or the text at fault. */
LanguageTable ReadTextsFile(const std::string &path);
/* A table as a texts file, for --print-texts. */
std::string TextsFileOf(const LanguageTable &table);
/* The name of text id (its name in the lists, e.g. MainCaption). */
std::string TextName(int id);

#endif
