/* InstallerWriter: turns the checked, ordered entries into the installer
 * file: the stub image, the SizeStamp, an unread word, the archive.
 *
 * The file is written under a temporary name beside the output and renamed
 * at the end, so that a refusal half-way never leaves a truncated installer
 * that looks finished. */
#ifndef PACK_INSTALLER_WRITER_H
#define PACK_INSTALLER_WRITER_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "../../stub/archive/SFXlayout.h"
#include "PackEntry.h"

struct WriterSettings {
    std::string output; /* as the publisher named it */
    /* The file the installer replaces: the output, or the file a symbolic
     * link there leads to; checked to be a regular file or nothing. */
    std::string target;
    /* The default build's image (StubImageSize bytes) or a publisher's;
     * the archive starts 8 bytes behind it. */
    std::vector<uint8_t> image;
    bool store = false;
    bool encrypt = false;
    std::string password; /* Windows-1252 */
    /* Where the archive starts: the image, the size stamp and the unread
     * word come before it.  The central directory's offsets count from the
     * file's start all the same, as ZIP tools read them. */
    uint32_t archiveStart = ArchiveStartOffset;
    bool hasEpoch = false;
    time_t epoch = 0;
};

struct WriterResult {
    uint64_t installerBytes = 0;
    size_t entries = 0;
};

WriterResult WriteInstaller(const WriterSettings &settings, const std::vector<PackEntry> &entries);

#endif
