/* EntryFiles: reading an entry's input file (see EntryFiles.h). */
#include "EntryFiles.h"

#include <errno.h>
#include <string.h>

#include "HostFiles.h"
#include "Report.h"

HostReader OpenEntryFile(const PackEntry &entry)
{
    HostReader r;
    r.entry = &entry;
    std::string error;
    r.file = OpenHostFile(entry.hostPath, "rb", error);
    if (r.file == nullptr)
        Refuse("cannot read " + Quoted(entry.hostPath) + ": " + error);
    return r;
}

size_t ReadPiece(HostReader &r, uint8_t *buffer, size_t want, uint64_t done)
{
    size_t got = ReadHostFile(r.file, buffer, want);
    if (ferror(r.file))
        Refuse("cannot read " + Quoted(r.entry->hostPath) + ": " + strerror(errno));
    if (got < want)
        Refuse("cannot read " + Quoted(r.entry->hostPath) + ": it became shorter while being packed");
    if (done + got == r.entry->hostSize) {
        uint8_t extra;
        if (ReadHostFile(r.file, &extra, 1) != 0)
            Refuse("cannot read " + Quoted(r.entry->hostPath) + ": it grew while being packed");
    }
    return got;
}

void CloseReader(HostReader &r)
{
    if (r.file != nullptr)
        fclose(r.file);
    r.file = nullptr;
}

std::vector<uint8_t> ReadWholeFile(const PackEntry &entry)
{
    HostReader r = OpenEntryFile(entry);
    ReaderGuard guard{r};
    std::vector<uint8_t> data((size_t)entry.hostSize);
    if (!data.empty())
        ReadPiece(r, data.data(), data.size(), 0);
    else
        ReadPiece(r, nullptr, 0, 0);
    return data;
}

uint32_t CrcOfFile(const PackEntry &entry)
{
    uint32_t crc;
    ReadInPieces(entry, PieceSize, crc, [](uint8_t *, size_t, bool) { return true; });
    return crc;
}
