/* InstallerWalk: an installer read the way the installer itself reads it:
 * the size stamp, then local headers in file order from the archive's start
 * until a position holds none.  --list and --test both start from it, and
 * it runs the stub's own reader routines so that what they show is what the
 * user's installer will see. */
#ifndef PACK_INSTALLER_WALK_H
#define PACK_INSTALLER_WALK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../../stub/archive/SFXarch.h"
#include "MappedFile.h"

struct WalkedEntry {
    int32_t headerStart = 0;
    LocalHeaderRecord header;
    std::string rawName;   /* all name-length bytes */
    std::string entryName; /* as the installer takes it: cut at a NUL */
};

struct InstallerWalk {
    MappedFile file;
    bool readable = false; /* large enough to hold the image and stamp */
    uint32_t stamp = 0;
    bool stampMatches = false;
    std::vector<WalkedEntry> entries;
    /* What would make the installer refuse the archive, or stop early. */
    std::vector<std::string> problems;
};

/* Walks the installer at path; refuses only when it cannot be read. */
InstallerWalk WalkInstaller(const std::string &path);

#endif
