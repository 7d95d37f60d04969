/* InstallerWalk: the header walk over a mapped installer.
 *
 * The stub's reader works on one handle and one current header; here that
 * handle is a read handle over the mapped file (the headless platform's
 * memory handle), so nothing touches the disk and nothing is copied. */
#include "InstallerWalk.h"

#include "../../stub/platform/posix/PosixHost.h"
#include "Cp1252.h"
#include "Report.h"

namespace {

std::string ShownEntry(const WalkedEntry &e)
{
    return Quoted(Cp1252ToUtf8(e.entryName));
}

/* Reads the headers from the archive's start, as the installer's passes do. */
void WalkHeaders(InstallerWalk &walk)
{
    SeekArchive(ArchiveStartOffset);
    while (ReadLocalHeader()) {
        WalkedEntry e;
        e.headerStart = CurrentHeaderStart();
        e.header = CurrentHeader();
        int32_t next = NextHeaderPosition();
        char name[65536];
        uint32_t got = ReadArchive(name, e.header.nameLength);
        e.rawName.assign(name, got);
        e.entryName = e.rawName.substr(0, e.rawName.find('\0'));
        if (next < 0) {
            walk.problems.push_back("the entry " + ShownEntry(e) + " at offset " + std::to_string(e.headerStart) +
                                    " runs past the end of the file");
            return;
        }
        if (e.header.nameLength > NameBufferSize) {
            walk.problems.push_back("the entry at offset " + std::to_string(e.headerStart) + " has a name of " +
                                    std::to_string(e.header.nameLength) +
                                    " bytes; the installer stops at names longer than 258");
            return;
        }
        if (e.entryName.empty()) {
            walk.problems.push_back("the entry at offset " + std::to_string(e.headerStart) +
                                    " has an empty name; the installer stops there");
            return;
        }
        walk.entries.push_back(e);
        SeekArchive(next);
    }
    if (walk.entries.empty())
        walk.problems.push_back("the archive holds no entries");
    else if (CurrentHeader().signature != CentralDirectorySignature)
        walk.problems.push_back("after " + ShownEntry(walk.entries.back()) +
                                " the next position holds neither a local header nor the central directory; "
                                "the installer takes the archive for damaged and installs nothing");
}

} // namespace

InstallerWalk WalkInstaller(const std::string &path)
{
    InstallerWalk walk;
    walk.file = MapWholeFile(path);
    if (walk.file.size < (size_t)StubImageSize + 8) {
        walk.problems.push_back("the file is " + std::to_string(walk.file.size) +
                                " bytes, too short for the stub image and the size stamp");
        return walk;
    }
    walk.readable = true;
    HostResetFiles();
    OpenArchive(HostOpenMemory(walk.file.data, walk.file.size));
    walk.stamp = Little32(walk.file.data + StubImageSize);
    walk.stampMatches = SizeStampMatches();
    if (!walk.stampMatches)
        walk.problems.push_back("the size stamp says " + std::to_string(walk.stamp) + " bytes but the file has " +
                                std::to_string(walk.file.size) +
                                "; the installer would refuse to start (a cut or altered download)");
    WalkHeaders(walk);
    return walk;
}
