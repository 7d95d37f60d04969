/* InstallerWalk: an installer read by the installer's own walk (the stub's
 * WalkArchive, with its stamp, header, name and end-record checks), so that
 * --list and --test see exactly the entries and the damage the installer
 * sees, and judge each entry with the installer's own routines. */
#ifndef PACK_INSTALLER_WALK_H
#define PACK_INSTALLER_WALK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../../stub/archive/SFXarch.h"
#include "../../stub/archive/SFXcrypt.h"
#include "../../stub/support/SFXmem.h"

struct WalkedEntry {
    int64_t headerStart = 0;
    LocalHeaderRecord header;
    std::string rawName;   /* all name-length bytes, as stored */
    std::string entryName; /* as the installer takes it: UTF-8, cut at a NUL */
    std::string failure;   /* what the entry check found; empty: none */
};

struct InstallerWalk;
/* Called for each entry with the walk's reader at the entry's data (its
 * current header the entry's); returns why the installer would not install
 * the entry as packed, or an empty text. */
typedef std::string (*EntryCheck)(InstallerWalk &walk, const WalkedEntry &entry, void *context);

/* One walk over an installer: the installer's reader with its memory
 * verdict and cipher keys, the check and its context, and what the walk
 * found.  It holds pointers into itself: made in place, never copied. */
struct InstallerWalk {
    MemoryState memory = MemoryState();
    ArchiveReader reader = ArchiveReader();
    CipherKeys keys = CipherKeys();
    EntryCheck check = nullptr;
    void *checkContext = nullptr;
    uint64_t fileSize = 0;
    bool stampMatches = false;
    std::vector<WalkedEntry> entries;
    /* What would make the installer refuse the archive, or stop early. */
    std::vector<std::string> problems;

    InstallerWalk() = default;
    InstallerWalk(const InstallerWalk &) = delete;
    InstallerWalk &operator=(const InstallerWalk &) = delete;
};

/* Walks the installer at path, calling check (when given) on each entry;
 * refuses only when the file cannot be opened.  The walk's reader stays
 * open on it until CloseInstallerWalk. */
void WalkInstaller(InstallerWalk &walk, const std::string &path, EntryCheck check, void *checkContext);
void CloseInstallerWalk(InstallerWalk &walk);

#endif
