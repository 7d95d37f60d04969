/* PosixHandles: what a FileHandle of the POSIX platform stands for.  The
 * handle is an index into one table shared by every kind of file; each
 * kind is read and written by the module that made it. */
#ifndef SFX_POSIX_HANDLES_H
#define SFX_POSIX_HANDLES_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "../Platform.h"

enum HostFileKind {
    KindFree,       /* a slot of the table not in use */
    KindDescriptor, /* a real file through its descriptor (PosixRealFiles) */
    KindReadAhead,  /* a real file read in pieces through a buffer of its own (PosixRealFiles) */
    KindMemoryRead, /* bytes the host owns, read only (HostOpenMemory) */
    KindMemorySink, /* writes kept in the host's vector (HostCreateMemorySink) */
    KindMemoryNode  /* a file of the memory file system (PosixMemoryFs) */
};

struct MemoryData; /* PosixMemoryFs */

struct HostFile {
    HostFileKind kind = KindFree;
    int fd = -1;
    const uint8_t *data = nullptr; /* host-owned bytes */
    size_t size = 0;
    size_t position = 0;
    /* Read ahead, in two windows: the walk reads the local headers and
     * the central directory side by side, one window for each.  Window i
     * holds the file's bytes from aheadStart[i], aheadCount[i] of them;
     * aheadLast is the one read from last, the other is refilled. */
    std::shared_ptr<std::vector<uint8_t>> ahead[2];
    size_t aheadStart[2] = {0, 0};
    size_t aheadCount[2] = {0, 0};
    int aheadLast = 0;
    std::vector<uint8_t> *sink = nullptr;
    std::shared_ptr<MemoryData> node;
};

/* A new handle for file, in the first free slot. */
FileHandle NewHandle(const HostFile &file);

#endif
