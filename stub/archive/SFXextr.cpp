/* SFXextr: the entry extractor and the stored copy.
 *
 * Whatever the data holds, the entry is judged at the end, over exactly the
 * bytes that reached the file: their size must be the header's uncompressed
 * size and their CRC-32 the header's.  The bytes go to a temporary file in
 * the target's folder, which replaces the target only once the entry has
 * verified: a damaged entry, a full disk or a failed close never costs the
 * user the file that was there, and never leaves a damaged one. */
#include "SFXextr.h"

#include "../SFXinflt/SFXinflt.h"
#include "../platform/TextCodes.h"
#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXstream.h"

static void CopyStored(EntryStream *stream)
{
    uint32_t got;
    for (const uint8_t *bytes = TakeInput(stream, ChunkSize, &got); got != 0;
         bytes = TakeInput(stream, ChunkSize, &got))
        if (!WriteOutput(stream, bytes, got))
            return;
}

/* The Inflater's state and window, in one allocation; without it the entry
 * is not decoded (the memory verdict then leaves it unverified). */
struct InflateWork {
    Inflater state;
    uint8_t window[InflateWindowSize];
};

/* True when the stream ended exactly where the entry's data does, as ZIP
 * tools require: an invalid block or other bytes behind a stream that has
 * already given the right bytes would be installed by the installer alone. */
static bool InflateEntry(EntryStream *stream, MemoryState *memory)
{
    InflateWork *work = (InflateWork *)AllocateChecked(memory, sizeof(InflateWork));
    if (work == 0)
        return false;
    InflateSource source;
    InflateSink sink;
    EntryStreamForInflater(stream, &source, &sink);
    Inflate(&work->state, work->window, &source, &sink);
    bool exact = work->state.endedExactly && EntryBytesLeft(stream) == 0;
    ReleaseChecked(work);
    return exact;
}

static bool DecodeInto(const LocalHeaderRecord &header, ArchiveReader *reader, CipherKeys *keys, FileHandle output,
                       bool *writeFailed)
{
    bool encrypted = (header.flags & 1) != 0;
    /* The encryption header, already read by the password step, is not
     * data; a size too small to hold it leaves no data at all. */
    uint32_t dataSize = header.compressedSize;
    if (encrypted)
        dataSize = dataSize > EncryptionHeaderSize ? dataSize - EncryptionHeaderSize : 0;
    EntryStream stream;
    BeginEntryStream(&stream, reader, dataSize, encrypted ? keys : 0, output);
    LimitEntryOutput(&stream, header.uncompressedSize);
    bool exact = true;
    if (header.method == MethodStored)
        CopyStored(&stream);
    else
        exact = InflateEntry(&stream, reader->memory);
    EndEntryStream(&stream);
    *writeFailed = stream.writeFailed;
    return exact && EntryOutputComplete(&stream) && !reader->memory->ranOut && EntryCrc(&stream) == header.crc32;
}

bool WriteEntryData(ArchiveReader *reader, CipherKeys *keys, FileHandle output)
{
    return WriteDataOf(reader->header, reader, keys, output);
}

bool WriteDataOf(const LocalHeaderRecord &header, ArchiveReader *reader, CipherKeys *keys, FileHandle output)
{
    bool writeFailed;
    return DecodeInto(header, reader, keys, output, &writeFailed);
}

/* A write the system refused is told as such, naming the file, rather
 * than left for the end report to call a CRC error. */
static void ReportWriteFailure(const InstallerUi &ui, const Text &targetPath)
{
    PlatformFailure why = PlatformLastFailure();
    TextId caption = why == FailureDiskFull       ? SayDiskFullCaption
                          : why == FailureAccessDenied ? SayAccessDeniedCaption
                                                       : SayWriteCaption;
    UiNameBox(ui, targetPath.bytes, caption);
}

/* Creates the temporary file beside the target, under the target's own
 * name behind a four-digit serial number ("0000readme.txt"), or, where the
 * folder leaves less room than that in a path, with as many of the name's
 * first characters turned into the serial's digits as the room requires
 * ("0000me.txt"): so it fits wherever the target's name fits, and, its
 * name starting with a digit, it is never a device.  Room is counted as
 * Windows counts it, in UTF-16 units.  The system's exclusive create
 * decides which serial is free, in any case, so nothing can take the name
 * between a test and the create.  NoFile when every serial is taken or the
 * system refuses. */
static FileHandle CreateTemporaryBeside(const Text &targetPath, Text &temporary)
{
    int leafLength = FileNamePart(targetPath).length;
    int folderLength = targetPath.length - leafLength;
    const char *leaf = targetPath.bytes + folderLength;
    int room = PlatformLongestPath - Utf16Length(targetPath.bytes, folderLength);
    int digits = room < 4 ? room : 4;
    int leafUnits = Utf16Length(leaf, leafLength);
    if (digits <= 0 || leafUnits > room)
        return NoFile; /* the target itself cannot be made there */
    /* The name's first characters that make way for the digits. */
    int dropUnits = digits + leafUnits - room;
    int drop = BytesWithinUnits(leaf, leafLength, dropUnits);
    if (Utf16Length(leaf, drop) < dropUnits)
        drop += 4; /* the next character takes two units: it goes whole */
    temporary = TextFromBytes(targetPath.bytes, folderLength);
    TextAppendString(temporary, &"0000"[4 - digits]); /* as many zeros as digits */
    TextAppendString(temporary, leaf + drop);
    char *first = temporary.bytes + folderLength;
    for (uint32_t serial = 0;; serial++) {
        uint32_t n = serial;
        for (int i = digits; i > 0; n /= 10)
            first[--i] = (char)('0' + n % 10);
        if (n != 0)
            return NoFile; /* every serial of this many digits was taken */
        if (TextEquals(temporary, targetPath))
            continue; /* the target itself, when it does not exist yet */
        FileHandle output = PlatformCreateNew(temporary.bytes);
        if (output != NoFile || PlatformLastFailure() != FailureNameTaken)
            return output;
    }
}

bool EntryExtractor(const Text &targetPath, ArchiveReader *reader, CipherKeys *keys, const InstallerUi &ui,
                    bool *verified, FileKey *written)
{
    *verified = false;
    /* A method we cannot decode is refused before anything is created. */
    if (!EntryMethodSupported(reader->header.method)) {
        UiMessageBox(ui, SayUnsupportedMethodMessage, SayErrorCaption);
        return false;
    }
    Text temporary;
    FileHandle output = CreateTemporaryBeside(targetPath, temporary);
    if (output == NoFile) {
        UiNameBox(ui, targetPath.bytes, SayOpenCaption);
        return true;
    }
    UiSetStatus(ui, SayExtractionStatus, targetPath.bytes);
    ui.calls->pumpOneMessage(ui.context);
    bool writeFailed;
    bool sound = DecodeInto(reader->header, reader, keys, output, &writeFailed);
    if (writeFailed)
        ReportWriteFailure(ui, targetPath);
    /* Asked here, of the handle, rather than of the name once in place: a
     * lookup by name is what it would cost in the system. */
    if (written != 0)
        PlatformHandleIdentity(output, written);
    bool closed = PlatformClose(output);
    if (!closed)
        UiNameBox(ui, targetPath.bytes, SayCloseCaption);
    if (sound && closed && PlatformReplaceFile(temporary.bytes, targetPath.bytes)) {
        *verified = true;
        return true;
    }
    PlatformDeleteFile(temporary.bytes);
    if (sound && closed)
        UiNameBox(ui, targetPath.bytes, SayOpenCaption); /* the target could not be replaced */
    return true;
}
