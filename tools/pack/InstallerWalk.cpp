/* InstallerWalk: the installer's walk over a host file, one entry body that
 * records what the walk hands it, and the walk's end put into words. */
#include "InstallerWalk.h"

#include <algorithm>

#include "../../stub/archive/SFXbuild.h"
#include "../../stub/archive/SFXimage.h"
#include "../../stub/archive/SFXpass.h"
#include "Report.h"
#include "ToolPlatform.h"

namespace {

std::string ShownEntry(const WalkedEntry &e)
{
    return Quoted(e.entryName);
}

std::string At(int64_t offset)
{
    return " at offset " + std::to_string(offset);
}

/* The walk hands the entry with the file position at its data. */
PassOutcome RecordEntry(void *context, const Text &entryName, int32_t)
{
    // context is the InstallerWalk that WalkInstaller passes to WalkArchive, so the reader used
    // here is the very one the walk is moving along.
    InstallerWalk &walk = *(InstallerWalk *)context;
    ArchiveReader *reader = &walk.reader;
    WalkedEntry e;
    // The reader has a single current header, which the next entry replaces, so header and
    // position are copied out here.
    e.header = reader->header;
    e.headerStart = reader->headerStart;
    e.entryName.assign(entryName.bytes, entryName.length);
    std::string raw(e.header.nameLength, '\0');
    // The raw name lies right behind the fixed-size header, so the reader goes back there from the
    // data. The walk's entryName cannot stand in for it, as that one is cut at a NUL.
    SeekArchive(reader, e.headerStart + LocalHeaderSize);
    // Shrinks the name to the bytes really read, so a file that ends inside it leaves a short
    // rawName, not one padded with NULs.
    raw.resize(ReadArchive(reader, &raw[0], e.header.nameLength));
    e.rawName = raw;
    // Reading the name moved the position; the check is promised a reader that stands at the
    // entry's data.
    SeekEntryData(reader);
    // The check runs before the entry is stored, so walk.entries then holds only the entries
    // before this one. A failure is noted in the entry and does not stop the walk.
    if (walk.check != nullptr)
        e.failure = walk.check(walk, e, walk.checkContext);
    walk.entries.push_back(e);
    return OutcomeNext;
}

void DescribeEnd(InstallerWalk &walk, WalkEnd end)
{
    const LocalHeaderRecord &header = walk.reader.header;
    int64_t stopPosition = walk.reader.headerStart;
    if (end == WalkBadName) {
        int limit = (header.flags & Utf8NameFlag) != 0 ? (int)Utf8NameLimit : (int)NameBufferSize;
        if (header.nameLength > limit)
            walk.problems.push_back("the entry" + At(stopPosition) + " has a name of " +
                                    std::to_string(header.nameLength) +
                                    " bytes; the installer stops at names longer than " + std::to_string(limit));
        else if (header.nameLength == 0)
            walk.problems.push_back("the entry" + At(stopPosition) + " has an empty name; the installer stops there");
        else
            walk.problems.push_back("the entry" + At(stopPosition) +
                                    " has a name the installer cannot read (not UTF-8 where the entry says it is, "
                                    "or longer than 258 characters); the installer stops there");
        return;
    }
    if (end == WalkBadMethod) {
        walk.problems.push_back("the entry" + At(stopPosition) + " uses compression method " +
                                std::to_string(header.method) + "; the installer stops there");
        return;
    }
    if (end == WalkNoMemory) {
        walk.problems.push_back("memory ran out while walking the archive");
        return;
    }
    if (end == WalkDamaged) {
        const char *nothing = "; the installer takes the archive for damaged and installs nothing";
        switch (walk.reader.damage) {
        case DamagePastEnd:
            walk.problems.push_back("the entry" + At(stopPosition) + " runs past the end of the file");
            break;
        case DamageNoEndRecord:
            walk.problems.push_back(std::string("no usable end-of-central-directory record at the end of the file "
                                                "(none, cut off, or a last one whose comment does not reach the "
                                                "end, as when a second record hides in a comment)") +
                                    nothing);
            break;
        case DamageMisplaced:
            walk.problems.push_back(std::string("the end record's central directory offset leads to the directory "
                                                "from neither the archive's start nor the file's") +
                                    nothing);
            break;
        case DamageUnusableEndRecord:
            walk.problems.push_back(std::string("the end-of-central-directory record refers to a ZIP64 record that "
                                                "is not there") +
                                    nothing);
            break;
        case DamageDisagrees:
            walk.problems.push_back("the central directory disagrees with the local header" + At(stopPosition) +
                                    " (flags, method, CRC-32, sizes, name, Unicode path field, or the "
                                    "offset that should lead to it)" +
                                    nothing);
            break;
        case DamageNoHeader:
            walk.problems.push_back("after " + ShownEntry(walk.entries.back()) +
                                    " the next position holds neither a local header nor the central directory" +
                                    nothing);
            break;
        default:
            walk.problems.push_back(std::string("the end record of the central directory disagrees with the walk (a "
                                                "damaged size or extra-field length jumped over records, or the "
                                                "directory holds more records than the walk met)") +
                                    nothing);
            break;
        }
        return;
    }
    if (walk.entries.empty())
        walk.problems.push_back("the archive holds no entries");
}

/* Where the archive starts, as the installer's build places it: the
 * default build's place, or the one a publisher's build resource gives
 * (the stub asks Windows for the resource; here it is found in the file's
 * first bytes, which hold any build's image).  False, with the problem
 * told, when the resource is damaged: the installer would then call
 * itself damaged. */
bool PlaceArchive(InstallerWalk &walk)
{
    std::vector<uint8_t> head((size_t)std::min<uint64_t>(walk.fileSize, LargestBuildImage));
    uint32_t got = SeekArchive(&walk.reader, 0) ? ReadArchive(&walk.reader, head.data(), (uint32_t)head.size()) : 0;
    uint32_t offset = 0, length = 0;
    BuildResourceSearch found = FindBuildResource(head.data(), got, &offset, &length);
    if (found == BuildResourceNone)
        return true;
    BuildSettings build;
    if (found == BuildResourceBroken || !ReadBuildData(head.data() + offset, length, 0x0409, &build)) {
        walk.problems.push_back("the image's build resource is damaged; the installer would refuse to start");
        return false;
    }
    walk.reader.archiveStart = build.archiveStart;
    return true;
}

} // namespace

void WalkInstaller(InstallerWalk &walk, const std::string &path, EntryCheck check, void *checkContext)
{
    std::string error;
    FileHandle file = ToolOpenRead(path, error);
    if (file == NoFile)
        Refuse("cannot read " + Quoted(path) + ": " + error);
    walk.memory.ui = ToolQuietUi();
    OpenArchive(&walk.reader, file, &walk.memory);
    walk.fileSize = ToolFileSize(file);
    if (walk.fileSize > (uint64_t)LargestInstaller) {
        walk.problems.push_back("the file is " + std::to_string(walk.fileSize) +
                                " bytes; the installer's size stamp and file positions stop at 4 GiB");
        return;
    }
    if (!PlaceArchive(walk))
        return;
    walk.stampMatches = SizeStampMatches(&walk.reader);
    if (walk.fileSize < (uint64_t)walk.reader.archiveStart - 4) {
        walk.problems.push_back("the file is " + std::to_string(walk.fileSize) +
                                " bytes, too short for the stub image and the size stamp");
        return;
    }
    if (!walk.stampMatches)
        walk.problems.push_back("the size stamp does not give the file's size (" + std::to_string(walk.fileSize) +
                                " bytes); the installer would refuse to start (a cut or altered download)");
    SeekArchive(&walk.reader, walk.reader.archiveStart);
    walk.check = check;
    walk.checkContext = checkContext;
    DescribeEnd(walk, WalkArchive(&walk.reader, RecordEntry, &walk));
}

// Entries and problems keep their own strings and can still be read after this; the reader cannot.
void CloseInstallerWalk(InstallerWalk &walk)
{
    CloseArchive(&walk.reader);
}
