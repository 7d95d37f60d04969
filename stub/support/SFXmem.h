/* SFXmem: the installer's memory, checked.
 *
 * Every buffer of the logic comes from here.  When the system has none to
 * give, the user is told once ("Mémoire insuffisante") and the run
 * remembers it in its MemoryState: the entry being written is not verified
 * (so its temporary file is removed and no existing file is touched), the
 * pass ends there, and nothing is started afterwards. */
#ifndef SFX_MEM_H
#define SFX_MEM_H

#include <stdint.h>

#include "SFXui.h"

/* One run's memory verdict and where it is told: the ui of the run it
 * belongs to (its installation's own, so that a silent run tells no box),
 * or null to tell nobody. */
struct MemoryState {
    const InstallerUi *ui;
    bool ranOut;
};

/* A buffer of size bytes, or null after telling the user (once a run). */
void *AllocateChecked(MemoryState *memory, uint32_t size);
void ReleaseChecked(void *p);

#endif
