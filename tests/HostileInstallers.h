/* HostileInstallers: installers built in memory for the damage sweeps and
 * the resource-bound tests, and one installation run over them in the
 * memory file system.
 *
 * The archive is written here, byte by byte, rather than by a ZIP tool, so
 * that a test knows where every header lies and can damage any of them. */
#ifndef HOSTILE_INSTALLERS_H
#define HOSTILE_INSTALLERS_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../stub/archive/SFXlayout.h"
#include "../stub/frontends/headless/HeadlessRun.h"

enum { TestImageSize = StubImageSize, TestArchiveStart = ArchiveStartOffset };

struct ArchiveEntry {
    std::string name;
    std::string data;
    int method = 0;       /* 0 stored, 8 deflated (zlib, raw, level 9) */
    std::string password; /* traditional encryption when not empty */
};

struct BuiltInstaller {
    std::vector<uint8_t> bytes;
    std::vector<size_t> headers; /* file offsets of the local headers */
    size_t central = 0;          /* file offset of the central directory */
};

/* Image (zeros), stamp, unread word, local records, central directory and
 * its end record. */
BuiltInstaller BuildInstaller(const std::vector<ArchiveEntry> &entries);
void PutLittle32(std::vector<uint8_t> &bytes, size_t at, uint32_t value);
void PutLittle16(std::vector<uint8_t> &bytes, size_t at, uint16_t value);
/* Offsets of the local header's fields. */
enum {
    FieldMethod = 8,
    FieldCrc = 14,
    FieldCompressedSize = 18,
    FieldUncompressedSize = 22,
    FieldNameLength = 26,
    FieldExtraLength = 28
};
/* Copies the fields the installer compares (flags, method, time, CRC,
 * sizes) from the local header at header into its central record, found
 * through the end record at the file's end (no comment): a test that
 * changes an entry on purpose, not as damage, changes both. */
void MatchCentralRecord(std::vector<uint8_t> &bytes, size_t header);
/* Sets the stamp to the size of bytes (a download cut by a tool that fixed
 * the stamp, or a corruption the stamp cannot see). */
void MatchStamp(std::vector<uint8_t> &bytes);

struct MemoryRun {
    std::string transcript;
    std::vector<HeadlessBox> boxes;
    std::vector<std::string> started;         /* command lines of the programs started */
    std::map<std::string, std::string> files; /* resolved Windows path -> contents */
    std::set<std::string> folders;
    int exitCode = -1;
};

/* One installation into C:\D in memory; options give the user's script. */
MemoryRun RunInMemory(const std::vector<uint8_t> &installer, HeadlessOptions options);
HeadlessOptions InstallInto(const char *destination);

/* The files under a folder (resolved form, e.g. "C:\\D"), by path below it. */
std::map<std::string, std::string> FilesUnder(const MemoryRun &run, const std::string &folder);
/* Boxes by kind: the stamp message (damage), the empty list, and so on. */
bool HasBox(const MemoryRun &run, const char *text);
extern const char *const StampMessage;
extern const char *const EmptyListMessage;
extern const char *const NameMessage;
extern const char *const CrcMessage;
/* True when every box of the run is one of the installer's own messages. */
bool OnlyOwnMessages(const MemoryRun &run, std::string &unknown);

#endif
