/* The Inflater over a source and sink of the test's own, without the entry
 * stream: runs of input of any length, down to one byte, must decode the
 * same as 32 KiB ones (the symbol-at-a-time path then carries codes,
 * headers and stored blocks across every run boundary), the bytes read
 * ahead must go back within the last run, and the stream must take
 * exactly its own bytes. */
#include <gtest/gtest.h>

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "../stub/SFXinflt/SFXinflt.h"
#include "inflate_harness.h"

namespace {

/* Hands out the data in runs of at most runLength bytes, each in a heap
 * block of its own that the next take frees, so that the sanitizer catches
 * a read past a run or of a run no longer valid; checks that what comes
 * back came from the last run. */
struct RunSource {
    const Bytes *data;
    size_t runLength;
    size_t position;
    size_t lastRun;
    bool badGiveBack;
    std::unique_ptr<uint8_t[]> run;
};

const uint8_t *TakeRun(void *context, uint32_t wanted, uint32_t *got)
{
    RunSource *s = (RunSource *)context;
    size_t n = std::min({(size_t)wanted, s->runLength, s->data->size() - s->position});
    *got = (uint32_t)n;
    s->lastRun = n;
    s->run.reset(new uint8_t[n]);
    memcpy(s->run.get(), s->data->data() + s->position, n);
    s->position += n;
    return s->run.get();
}

void GiveBackRun(void *context, uint32_t count)
{
    RunSource *s = (RunSource *)context;
    if (count > s->lastRun)
        s->badGiveBack = true;
    else
        s->position -= count;
    s->lastRun = 0;
}

bool Collect(void *context, const uint8_t *bytes, uint32_t count)
{
    Bytes *out = (Bytes *)context;
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

TEST(InflateSource, RunsOfAnyLengthDecodeAlike)
{
    const Bytes text = SampleData(DataKind::Text, 70000, 21);
    const Bytes binary = SampleData(DataKind::Binary, 70000, 22);
    const struct {
        const char *name;
        Bytes data;
        Bytes stream;
    } cases[] = {
        {"zlib -6 text", text, ZlibDeflate(text, 6, Z_DEFAULT_STRATEGY)},
        {"zlib -0 stored", binary, ZlibDeflate(binary, 0, Z_DEFAULT_STRATEGY)},
        {"zlib -1 fixed", binary, ZlibDeflate(binary, 1, Z_FIXED)},
        {"libdeflate -12 binary", binary, LibdeflateDeflate(binary, 12)},
    };
    const size_t runLengths[] = {1, 2, 3, 7, 31, 32, 33, 4097, 32768};
    std::unique_ptr<Inflater> state(new Inflater);
    Bytes window(InflateWindowSize);
    for (const auto &c : cases) {
        for (size_t runLength : runLengths) {
            SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(runLength));
            Bytes entry = c.stream;
            entry.insert(entry.end(), {'n', 'e', 'x', 't'});
            RunSource source = {&entry, runLength, 0, 0, false, nullptr};
            InflateSource from = {&source, TakeRun, GiveBackRun};
            Bytes out;
            InflateSink to = {&out, Collect};
            /* The same state and window for every stream, left as the
             * stream before left them. */
            Inflate(state.get(), window.data(), &from, &to);
            EXPECT_TRUE(out == c.data) << "output of " << out.size() << " bytes differs";
            EXPECT_FALSE(source.badGiveBack) << "gave back bytes from before the last run";
            EXPECT_EQ(source.position, c.stream.size()) << "did not take exactly the stream's bytes";
        }
    }
}

} // namespace
