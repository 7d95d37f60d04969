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

struct WalkedEntry {
    int32_t headerStart = 0;
    LocalHeaderRecord header;
    std::string rawName;   /* all name-length bytes */
    std::string entryName; /* as the installer takes it: cut at a NUL */
    std::string failure;   /* what the entry check found; empty: none */
};

/* Called for each entry with the installer's current LocalHeader and the
 * archive's file position at the entry's data; returns why the installer
 * would not install the entry as packed, or an empty text. */
typedef std::string (*EntryCheck)(const WalkedEntry &entry);

struct InstallerWalk {
    uint64_t fileSize = 0;
    bool stampMatches = false;
    std::vector<WalkedEntry> entries;
    /* What would make the installer refuse the archive, or stop early. */
    std::vector<std::string> problems;
};

/* Walks the installer at path, calling check (when given) on each entry;
 * refuses only when the file cannot be opened.  The installer's archive
 * reader stays open on it until CloseInstallerWalk. */
InstallerWalk WalkInstaller(const std::string &path, EntryCheck check);
void CloseInstallerWalk();

#endif
