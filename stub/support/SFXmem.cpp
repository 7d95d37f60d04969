/* SFXmem: checked allocation (see SFXmem.h). */
#include "SFXmem.h"

#include "../platform/Platform.h"
#include "SFXtexts.h"

void *AllocateChecked(MemoryState *memory, uint32_t size)
{
    void *p = PlatformAllocate(size);
    if (p == 0 && !memory->ranOut) {
        // Set before the box and outside the ui test, so a run with a null ui still records that
        // memory ran out.
        memory->ranOut = true;
        if (memory->ui != 0)
            UiMessageBox(*memory->ui, SayMemoryMessage, SayErrorCaption);
    }
    return p;
}

void ReleaseChecked(void *p)
{
    PlatformRelease(p);
}
