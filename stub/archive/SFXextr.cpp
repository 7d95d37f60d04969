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
#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXstream.h"

static const char UnsupportedMethodMessage[] = "Format de compression non support\xE9";
static const char OpenCaption[] = "Ne peux ouvrir...";

/* Whether the last extraction put a verified file in place. */
static bool LastVerified;

static void CopyStored()
{
    uint32_t got;
    for (const uint8_t *bytes = TakeInput(ChunkSize, &got); got != 0; bytes = TakeInput(ChunkSize, &got))
        if (!WriteOutput(bytes, got))
            return;
}

/* The Inflater's state and window, in one allocation; without it the entry
 * is not decoded (MemoryRanOut then leaves it unverified). */
struct InflateWork {
    Inflater state;
    uint8_t window[InflateWindowSize];
};

static void InflateEntry()
{
    InflateWork *work = (InflateWork *)AllocateChecked(sizeof(InflateWork));
    if (work == 0)
        return;
    InflateSource source;
    InflateSink sink;
    EntryStreamForInflater(&source, &sink);
    Inflate(&work->state, work->window, &source, &sink);
    ReleaseChecked(work);
}

bool EntryMethodSupported(uint16_t method)
{
    return method == 0 || method == 8;
}

bool WriteEntryData(FileHandle output)
{
    return WriteDataOf(CurrentHeader(), output);
}

bool WriteDataOf(const LocalHeaderRecord &header, FileHandle output)
{
    bool encrypted = (header.flags & 1) != 0;
    StartEntryData((int32_t)header.compressedSize - (encrypted ? EncryptionHeaderSize : 0));
    BeginEntryStream(output, encrypted);
    LimitEntryOutput(header.uncompressedSize);
    if (header.method == 0)
        CopyStored();
    else
        InflateEntry();
    EndEntryStream();
    return EntryOutputComplete() && !MemoryRanOut() && EntryCrc() == header.crc32;
}

static void ShowExtractionStatus(DialogRef dialog, const Text &targetPath)
{
    Text status = TextFrom("Extraction : ");
    TextAppend(status, targetPath);
    UiSetStatus(dialog, status.bytes);
}

bool ExtractedEntryVerified()
{
    return LastVerified;
}

bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex)
{
    LastVerified = false;
    /* A method we cannot decode is refused before anything is created. */
    if (!EntryMethodSupported(CurrentHeader().method)) {
        UiMessageBox(UnsupportedMethodMessage, "Erreur");
        return false;
    }
    Text folder = DirectoryPart(targetPath);
    if (folder.length == 0)
        folder = TextFrom(".");
    char temporary[PlatformPathSize];
    if (!PlatformCreateTempFileIn(folder.bytes, temporary)) {
        UiMessageBox(targetPath.bytes, OpenCaption);
        return true;
    }
    FileHandle output = PlatformCreateWrite(temporary);
    if (output == NoFile) {
        PlatformDeleteFile(temporary);
        UiMessageBox(targetPath.bytes, OpenCaption);
        return true;
    }
    ShowExtractionStatus(dialog, targetPath);
    UiPumpOneMessage();
    bool sound = WriteEntryData(output);
    bool closed = PlatformClose(output);
    if (!closed)
        UiMessageBox(targetPath.bytes, "Erreur \xE0 la fermeture...");
    if (sound && closed && PlatformReplaceFile(temporary, targetPath.bytes)) {
        LastVerified = true;
        UiListSetSelection(dialog, false, currentItemIndex);
        return true;
    }
    PlatformDeleteFile(temporary);
    if (sound && closed)
        UiMessageBox(targetPath.bytes, OpenCaption); /* the target could not be replaced */
    return true;
}
