/* OutputFile: the temporary file, its renaming, and its removal on a
 * refusal or a signal (see OutputFile.h). */
#include "OutputFile.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "../../stub/archive/SFXlayout.h"
#include "Encryption.h"
#include "HostFiles.h"
#include "Report.h"

namespace {

/* The temporary file's path, as a C string the signal handler may use. */
char PartialPath[4096];

void RemovePartialOnSignal(int signal)
{
#ifdef _WIN32
    if (PartialPath[0] != 0)
        remove(PartialPath);
#else
    if (PartialPath[0] != 0)
        unlink(PartialPath); /* safe in a signal handler, unlike remove */
#endif
    _exit(128 + signal);
}

FILE *OpenOutputFile = nullptr;

} // namespace

Output OpenPartialOutput(const std::string &output, const std::string &target)
{
    std::string partial = target + ".partial-" + std::to_string(ProcessId());
    if (partial.size() >= sizeof PartialPath)
        Refuse("the output path " + Quoted(output) + " is too long");
    Output out;
    out.path = output;
    out.target = target;
    std::string error;
    strcpy(PartialPath, partial.c_str());
    out.file = CreateHostFile(partial, error);
    if (out.file == nullptr) {
        PartialPath[0] = 0;
        Refuse("cannot write " + Quoted(output) + ": " + error);
    }
    OpenOutputFile = out.file;
    signal(SIGINT, RemovePartialOnSignal);
    signal(SIGTERM, RemovePartialOnSignal);
#ifdef SIGHUP
    signal(SIGHUP, RemovePartialOnSignal);
#endif
    return out;
}

void WriteBytes(Output &out, const void *data, size_t size)
{
    if (size > 0 && fwrite(data, 1, size, out.file) != size)
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    out.position += size;
}

void SeekOutput(Output &out, uint64_t position)
{
    fflush(out.file);
    if (!SeekHostFile(out.file, position))
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    out.position = position;
}

/* Writes data, encrypted in place first when keys are given. */
void WriteData(Output &out, uint8_t *data, size_t size, CipherKeys *keys)
{
    if (keys != nullptr)
        EncryptBytes(*keys, data, size);
    WriteBytes(out, data, size);
}

void PlaceOutput(Output &out)
{
    OpenOutputFile = nullptr;
    if (fclose(out.file) != 0) {
        out.file = nullptr;
        Refuse("cannot write " + Quoted(out.path) + ": " + strerror(errno));
    }
    out.file = nullptr;
    /* Checked again: what was a file or nothing when the packer started
     * may have been replaced by a device or a FIFO while it packed. */
    OutputPlace place = InspectOutputPath(out.target);
    if (place.kind == OutputKind::NotAFile || place.kind == OutputKind::Folder)
        Refuse("the output " + Quoted(out.path) + " became " +
               (place.kind == OutputKind::Folder ? std::string("a folder") : place.what) +
               " while the installer was written; it was left as it is");
    std::string error;
    if (!RenameReplacing(PartialPath, out.target, error))
        Refuse("cannot write " + Quoted(out.path) + ": " + error);
    PartialPath[0] = 0;
}

void DiscardPartialOutput()
{
    if (OpenOutputFile != nullptr)
        fclose(OpenOutputFile);
    OpenOutputFile = nullptr;
    if (PartialPath[0] != 0)
        RemoveHostFile(PartialPath);
    PartialPath[0] = 0;
}

/* The installer's size with one more entry; refuses when it reaches 4 GiB. */
void CheckInstallerSize(uint64_t bytes, const PackEntry &entry)
{
    if (bytes > LargestInstaller)
        Refuse("the installer would reach 4 GiB with entry " + Quoted(entry.name) + " (from " + entry.origin +
               "); the installer's size stamp and file positions are 32-bit");
}
