/* inflate_i686: times the decoder as the stub ships it, the i686 image's
 * own build (the stub's size flags, the 32-bit bit buffer, no BMI2 clone),
 * which inflate_bench, a host program, cannot run.  Built beside stub.exe
 * (cmake/WindowsStub.cmake) and started under Wine by inflate_i686.py.
 *
 *     inflate_i686.exe STREAM SIZE
 *
 * decodes the raw DEFLATE stream in the file STREAM nine times, each into
 * one buffer through a sink that copies the window into it (as the
 * extractor's sink copies it into the output file), checks that each run
 * gives SIZE bytes, and prints the median's MB/s of decompressed output. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "../stub/SFXinflt/SFXinflt.h"

namespace {

struct Input {
    const uint8_t *next;
    uint32_t left;
};

const uint8_t *Take(void *context, uint32_t wanted, uint32_t *got)
{
    Input *input = (Input *)context;
    *got = wanted < input->left ? wanted : input->left;
    const uint8_t *run = input->next;
    input->next += *got;
    input->left -= *got;
    return run;
}

void GiveBack(void *context, uint32_t count)
{
    Input *input = (Input *)context;
    input->next -= count;
    input->left += count;
}

struct Output {
    uint8_t *bytes;
    uint32_t size;
    uint32_t capacity;
};

bool Write(void *context, const uint8_t *bytes, uint32_t count)
{
    Output *output = (Output *)context;
    if (count > output->capacity - output->size)
        return false;
    memcpy(output->bytes + output->size, bytes, count);
    output->size += count;
    return true;
}

bool ReadWhole(const char *path, uint8_t **bytes, uint32_t *size)
{
    FILE *f = fopen(path, "rb");
    if (f == 0)
        return false;
    fseek(f, 0, SEEK_END);
    *size = (uint32_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    *bytes = (uint8_t *)malloc(*size);
    bool read = *bytes != 0 && fread(*bytes, 1, *size, f) == *size;
    fclose(f);
    return read;
}

} // namespace

int main(int argc, char **argv)
{
    uint8_t *stream;
    uint32_t streamSize;
    if (argc != 3 || !ReadWhole(argv[1], &stream, &streamSize)) {
        fprintf(stderr, "inflate_i686: usage: inflate_i686.exe STREAM SIZE (a readable raw DEFLATE file)\n");
        return 2;
    }
    Output output = {0, 0, (uint32_t)strtoul(argv[2], 0, 10)};
    output.bytes = (uint8_t *)malloc(output.capacity);
    Inflater *state = (Inflater *)malloc(sizeof(Inflater));
    uint8_t *window = (uint8_t *)malloc(InflateWindowSize);
    if (output.bytes == 0 || state == 0 || window == 0) {
        fprintf(stderr, "inflate_i686: out of memory\n");
        return 1;
    }
    const int Runs = 9;
    double seconds[Runs];
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int run = 0; run < Runs; run++) {
        Input input = {stream, streamSize};
        output.size = 0;
        InflateSource source = {&input, Take, GiveBack};
        InflateSink sink = {&output, Write};
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        Inflate(state, window, &source, &sink);
        QueryPerformanceCounter(&end);
        if (!state->endedExactly || output.size != output.capacity) {
            fprintf(stderr, "inflate_i686: the stream did not decode to %u bytes\n", output.capacity);
            return 1;
        }
        seconds[run] = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    }
    for (int i = 1; i < Runs; i++)
        for (int j = i; j > 0 && seconds[j] < seconds[j - 1]; j--) {
            double t = seconds[j];
            seconds[j] = seconds[j - 1];
            seconds[j - 1] = t;
        }
    printf("%.1f\n", output.capacity / seconds[Runs / 2] / 1e6);
    return 0;
}
