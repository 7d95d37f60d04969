/* ToolPlatform: the platform layer under the installer's logic when the
 * packer runs it (the walk, the decoder, the CRC and the decryption for
 * --list, --test and the check of input ZIP entries).
 *
 * There is no user and no destination here: the file routines read host
 * files in pieces and write into a sink that only counts, every folder and
 * dialog routine does nothing, and nothing is ever created, started or
 * shown.  So a logic routine that would install cannot touch the disk. */
#ifndef PACK_TOOL_PLATFORM_H
#define PACK_TOOL_PLATFORM_H

#include <stdint.h>

#include <string>

#include "../../stub/platform/Platform.h"
#include "../../stub/support/SFXui.h"

/* A read handle over a host file (UTF-8 path) whose position 0 is the
 * file's byte at base (so that the logic's 32-bit positions reach entries
 * far into a large ZIP); NoFile with error set. */
FileHandle ToolOpenRead(const std::string &path, std::string &error, uint64_t base = 0);
/* A write handle that keeps nothing and counts what it was given. */
FileHandle ToolCountingSink();
uint64_t ToolSinkCount(FileHandle sink);
/* The size of a read handle's file, all 64 bits. */
uint64_t ToolFileSize(FileHandle f);
/* A user interface that shows nothing, for the installer's logic where the
 * packer walks or checks an archive. */
const InstallerUi *ToolQuietUi();

#endif
