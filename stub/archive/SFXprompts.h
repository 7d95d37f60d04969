/* SFXprompts: the two questions the install pass asks the user.
 *
 * The pass only needs the answers; how a question is put (a dialog box, a
 * scripted answer) is the dialog logic's business, which defines these
 * routines.  Declared here, below the passes, so that the passes never
 * include the dialog logic that drives them. */
#ifndef SFX_PROMPTS_H
#define SFX_PROMPTS_H

#include "../support/SFXtext.h"

/* FileExist for the file fileName: true to write over it; *forAll is set
 * when the answer is to stand for every later existing file. */
bool AskOverwrite(const Text &fileName, bool *forAll);
/* PASSWD: the text typed (at most 79 bytes, possibly empty). */
Text AskPassword();

#endif
