/* HostFiles: the few file-system calls the packer makes, for Linux and for
 * Windows (where paths are UTF-16 and names must be converted), so that the
 * rest of the packer is the same code on both.
 *
 * Paths and names are UTF-8 everywhere in the packer.  Files are read in
 * pieces through FILE streams with 64-bit positions: no input is ever held
 * or mapped whole, so memory stays bounded whatever the input size. */
#ifndef PACK_HOST_FILES_H
#define PACK_HOST_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

/* What tells two names of one file apart from two files: the device and
 * the file's index on it (inode; volume serial and file index on Windows). */
struct FileIdentity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool known = false;
};
bool SameFile(const FileIdentity &a, const FileIdentity &b);

enum class HostKind { Missing, File, Folder, Other };

struct HostInfo {
    HostKind kind = HostKind::Missing;
    uint64_t size = 0;
    int64_t modified = 0; /* seconds since 1970 */
    FileIdentity id;
    std::string error; /* why it could not be looked at, when Missing */
};

/* Follows symbolic links, as opening the path would. */
HostInfo InspectPath(const std::string &path);
/* What the output path names before the packer writes there.  The
 * installer is written beside its final place and renamed over it, which
 * replaces a directory entry, whatever it is: so only a regular file may be
 * replaced.  A symbolic link counts as a name for the file it leads to, as
 * when a program writes through it: the installer replaces that file (at
 * its resolved path, the link staying as it is), and a link that leads to
 * nothing, or to something other than a regular file, is refused like that
 * thing itself. */
enum class OutputKind { Missing, File, Folder, NotAFile };
struct OutputPlace {
    OutputKind kind = OutputKind::Missing;
    /* Where the installer goes: the output itself, or for a link the file
     * it leads to. */
    std::string path;
    /* For NotAFile: what is there, e.g. "a FIFO", "a symbolic link to a
     * character device". */
    std::string what;
};
OutputPlace InspectOutputPath(const std::string &path);

/* The names in a folder, without "." and ".."; false with error set when it
 * cannot be listed. */
bool ListFolderNames(const std::string &folder, std::vector<std::string> &names, std::string &error);
/* fopen with a UTF-8 path; null with error set on failure. */
FILE *OpenHostFile(const std::string &path, const char *mode, std::string &error);
/* A new file for reading and writing, made by this call: what was at path
 * before (a stale file of the same name) is removed first, and where the
 * system allows, the file is made exclusively, so that a link planted
 * there is never followed.  Null with error set on failure. */
FILE *CreateHostFile(const std::string &path, std::string &error);
bool SeekHostFile(FILE *f, uint64_t offset);
/* Reads exactly count bytes (fewer only at the end of the file). */
size_t ReadHostFile(FILE *f, void *buffer, size_t count);
bool TruncateHostFile(FILE *f, uint64_t size);
/* The whole of a regular file of at most limit bytes (a publisher's icon,
 * a texts file); false with error set otherwise.  Looked at before it is
 * opened, so that a FIFO or a device is never read. */
bool ReadSmallHostFile(const std::string &path, size_t limit, std::string &content, std::string &error);
/* Replaces to with from (same folder); false with error set. */
bool RenameReplacing(const std::string &from, const std::string &to, std::string &error);
void RemoveHostFile(const std::string &path);
/* The folder part of a path ("." when it has none). */
std::string FolderOfPath(const std::string &path);
/* The last component of a path. */
std::string LastComponent(const std::string &path);
bool SystemRandomBytes(uint8_t *buffer, size_t count);
int ProcessId();
bool StderrIsTerminal();
/* Writes UTF-8 text to stdout or stderr so that the publisher reads every
 * character: a Windows console gets it as UTF-16, anything else as UTF-8. */
void WriteHostText(FILE *stream, const std::string &utf8);

#endif
