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
    /* A real file made without a name (PosixRealFiles): its descriptor
     * outlives the handle's close. */
    bool unnamed = false;
    std::vector<uint8_t> *sink = nullptr;
    std::shared_ptr<MemoryData> node;
};

/* A new handle for file, in the first free slot. */
FileHandle NewHandle(const HostFile &file);

#endif
