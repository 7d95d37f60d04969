/* inflate_size_build: see inflate_size_build.h.  Compiled, like the
 * decoder beside it in its library, with SFX_INFLATE_NAMESPACE=SizeBuild:
 * Inflate and Inflater below are the size build's. */
#include "inflate_size_build.h"

#include <stdint.h>
#include <stdlib.h>

#include "../stub/SFXinflt/SFXinflt.h"

void InflateAsShipped(const InflateSource *source, const InflateSink *sink)
{
    Inflater *state = (Inflater *)malloc(sizeof(Inflater));
    uint8_t *window = (uint8_t *)malloc(InflateWindowSize);
    Inflate(state, window, source, sink);
    free(window);
    free(state);
}
