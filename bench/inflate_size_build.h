/* inflate_size_build: the decoder, its byte source and output sink, and the
 * CRC-32, compiled a second time with the stub's size flags (-Os, as the
 * shipped image is built) in the namespace SizeBuild, so that inflate_bench
 * can time the code as it ships beside the -O2 build of the same sources.
 * The archive reader stays shared with the -O2 build; the entry stream
 * (input buffer, output, CRC) and the decoder's state are this copy's own. */
#ifndef INFLATE_SIZE_BUILD_H
#define INFLATE_SIZE_BUILD_H

#include <stdint.h>

#include "../stub/platform/Platform.h"

namespace SizeBuild {
void BuildCrcTable();
void BeginEntryStream(FileHandle output, bool encrypted);
void EndEntryStream();
uint32_t EntryCrc();
void Inflate();
} // namespace SizeBuild

#endif
