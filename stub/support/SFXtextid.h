/* SFXtextid: the stub's texts by number, and the tables that hold them.
 *
 * The logic names a text by its TextId, never by its words, so that a
 * build can speak another language: the words come from the run's table,
 * the build's own (written by the packer, UTF-8) or, when it has none, the
 * French one built in (SFXtexts.h, Windows-1252).  Both are one block of
 * NUL-ended texts in TextId order: a table costs the image no pointers and
 * no relocations, and one routine reads both. */
#ifndef SFX_TEXT_ID_H
#define SFX_TEXT_ID_H

#include "SFXtexts.h"

/* SayErrorCaption... in the order of SFX_TEXT_NAMES, then the dialogs'
 * texts (SFX_DIALOG_TEXT_NAMES). */
enum TextId {
#define SFX_TEXT_ID(name) Say##name,
    SFX_TEXT_NAMES(SFX_TEXT_ID) SFX_DIALOG_TEXT_NAMES(SFX_TEXT_ID)
#undef SFX_TEXT_ID
        TextIdCount,
    /* No text: where a text may be missing (no fault, nothing to say). */
    NoText = TextIdCount
};

/* The first of the dialogs' texts, which no table the stub reads holds:
 * every build's dialogs show them from their templates (the packer writes
 * a publisher's into its copies of them). */
enum {
#define SFX_COUNT_TEXT(name) +1
    FirstDialogText = 0 SFX_TEXT_NAMES(SFX_COUNT_TEXT)
#undef SFX_COUNT_TEXT
};

/* The texts of a run: a build's FirstDialogText NUL-ended UTF-8 texts,
 * one after another, or (texts null, as a cleared table is) the French
 * ones built in, in Windows-1252. */
struct TextTable {
    const char *texts;
};

/* Where text id of the table begins; its NUL ends it.  A dialog's text,
 * which no table holds, is empty. */
const char *TableText(TextTable table, TextId id);

#endif
