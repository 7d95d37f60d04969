/* SFXmem: checked allocation (see SFXmem.h). */
#include "SFXmem.h"

#include "../platform/Platform.h"

static bool RanOut;

void *AllocateChecked(uint32_t size)
{
    void *p = PlatformAllocate(size);
    if (p == 0 && !RanOut) {
        RanOut = true;
        UiMessageBox("M\xE9moire insuffisante", "Erreur");
    }
    return p;
}

void ReleaseChecked(void *p)
{
    PlatformRelease(p);
}

bool MemoryRanOut()
{
    return RanOut;
}

void ResetMemoryState()
{
    RanOut = false;
}
