/* inflate_size_build: see inflate_size_build.h.  The sources are included
 * whole inside the namespace; the headers they include are included first,
 * outside it, so that their guards keep them out of the namespace. */
#include "inflate_size_build.h"

#include <stdlib.h>
#include <string.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

#include "../stub/SFXinflt/SFXinflt.h"
#include "../stub/archive/SFXarch.h"
#include "../stub/archive/SFXcrc.h"
#include "../stub/archive/SFXcrypt.h"
#include "../stub/archive/SFXstream.h"
#include "../stub/support/SFXmem.h"

namespace SizeBuild {
#include "../stub/archive/SFXcrc.cpp"
#include "../stub/archive/SFXstream.cpp"
#include "../stub/SFXinflt/SFXinflt.cpp"
} // namespace SizeBuild
