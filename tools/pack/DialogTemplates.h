/* DialogTemplates: the stub's three dialogs in a build's own words.
 *
 * The templates (stub/resources/stub.rc) hold the French texts; a
 * publisher's build gets copies of them with its language's texts and its
 * title written in, one copy a language, so that the stub shows them
 * without code of its own and Windows picks among a build's languages as
 * it picks among any program's resources.  Which text each control shows
 * is written here once; the templates' French is the same list's. */
#ifndef PACK_DIALOG_TEMPLATES_H
#define PACK_DIALOG_TEMPLATES_H

#include <stdint.h>

#include <string>
#include <vector>

/* The dialog template (DIALOG, not DIALOGEX) named name ("MAINDIALOG",
 * "FILEEXIST", "PASSWD") with its caption and its controls' texts taken
 * from texts (a language table, UTF-8, in TextId order); refuses a
 * template it cannot read. */
std::vector<uint8_t> DialogInWords(const std::u16string &name, const std::vector<uint8_t> &dialog,
                                   const std::vector<std::string> &texts);

#endif
