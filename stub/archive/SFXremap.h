/* SFXremap: the remap rules, which move some entries of one product's
 * archives elsewhere than their names say: a name holding "templates" is
 * cut to begin at its folder and written three folders above the
 * destination, a ".ozk" file goes under es_ozk\\, a name holding "3rd"
 * under utils\\, any other name loses its folders.
 *
 * A build turns them on or off (the RemapMode of its data); the shipped
 * stub has them off, so they are not part of its image: an installation
 * is handed them, as a routine, only by a front end built with them (the
 * headless host's --remap, the tests).  With them on, existing files are
 * written over without a question. */
#ifndef SFX_REMAP_H
#define SFX_REMAP_H

#include "../support/SFXtext.h"

/* Applies the rules to name under destination: may cut or prefix name,
 * and may set targetPath (otherwise left empty: the name is joined to the
 * destination as usual). */
void ApplyRemapRules(const char *destination, Text &name, Text &targetPath);

#endif
