/* inflate_size_build: the decoder compiled a second time with the stub's
 * size flags (-Oz, as the shipped image is built), so that inflate_bench
 * can time the code as it ships beside the -O2 build of the logic.  That
 * build and this file are compiled with SFX_INFLATE_NAMESPACE=SizeBuild
 * (see SFXinflt.h), so its names do not meet the logic's; it reads and
 * writes through the same source and sink as the -O2 build. */
#ifndef INFLATE_SIZE_BUILD_H
#define INFLATE_SIZE_BUILD_H

struct InflateSource;
struct InflateSink;

/* One stream through the size build, in a state and window of its own
 * allocated for the call, as the extractor allocates them per entry. */
void InflateAsShipped(const InflateSource *source, const InflateSink *sink);

#endif
