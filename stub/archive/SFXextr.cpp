/* SFXextr: the entry extractor, the stored copy, and the Inflater's byte
 * source and output sink.
 *
 * An entry is verified when its output has exactly the header's
 * uncompressed size and its CRC-32 matches; RunningCrc covers exactly the
 * bytes that reached the file, so a short write (a full disk) can never
 * leave a truncated file that verifies.  The output goes to a temporary
 * file in the target's folder, which replaces the target only once the
 * entry has verified: a damaged entry, a full disk or a failed close never
 * costs the user the file that was there, and never leaves a damaged one. */
#include "SFXextr.h"

#include <stdlib.h>

#include "../SFXinflt/SFXinflt.h"
#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "SFXcrc.h"
#include "SFXcrypt.h"

FileHandle OutputHandle = NoFile;
uint32_t RunningCrc;
uint8_t *InputBuffer;
uint32_t InputPosition;
uint32_t InputCount;
/* Output of the entry being written.  Outside the extractor there is no
 * bound, so that the Inflater can be driven on its own (tests, benchmarks). */
static uint64_t OutputTotal;
static uint64_t OutputLimit = UINT64_MAX;
static bool OutputStopped;
static bool Verified;

static const char UnsupportedMethodMessage[] = "Format de compression non support\xE9";

int32_t MinInt(int32_t a, int32_t b)
{
    return b < a ? b : a;
}

static bool EntryIsEncrypted()
{
    return (LocalHeader.flags & 1) != 0;
}

bool WriteOutput(const uint8_t *buffer, uint32_t count)
{
    /* More than the header declares is damage whatever follows; nothing of
     * it is written, so an entry can never grow past its declared size. */
    if (count > OutputLimit - OutputTotal) {
        OutputStopped = true;
        return false;
    }
    uint32_t put = PlatformWrite(OutputHandle, buffer, count);
    CrcUpdateBuffer(buffer, (int32_t)put, RunningCrc);
    OutputTotal += put;
    if (put == count)
        return true;
    OutputStopped = true;
    return false;
}

int FillInputBuffer()
{
    InputCount = PlatformRead(ArchiveHandle, InputBuffer, (uint32_t)MinInt(RemainingBytes, ChunkSize));
    if (EntryIsEncrypted())
        DecryptBufferInPlace(InputBuffer, InputCount);
    InputPosition = 0;
    if (InputCount == 0) {
        RemainingBytes = 0;
        return -1;
    }
    return InputBuffer[InputPosition++];
}

void CopyStored()
{
    if (RemainingBytes <= 0)
        return;
    uint8_t *buffer = (uint8_t *)AllocateChecked((uint32_t)MinInt(RemainingBytes, ChunkSize));
    if (buffer == 0) {
        OutputStopped = true;
        return;
    }
    while (RemainingBytes > 0) {
        uint32_t got = PlatformRead(ArchiveHandle, buffer, (uint32_t)MinInt(RemainingBytes, ChunkSize));
        if (got == 0) {
            RemainingBytes = 0;
            break;
        }
        RemainingBytes -= (int32_t)got;
        if (EntryIsEncrypted())
            DecryptBufferInPlace(buffer, got);
        if (!WriteOutput(buffer, got))
            break;
    }
    ReleaseChecked(buffer);
}

static void ShowExtractionStatus(DialogRef dialog, const Text &targetPath)
{
    Text status = TextFrom("Extraction : ");
    TextAppend(status, targetPath);
    UiSetStatus(dialog, status.bytes);
}

bool ExtractedEntryVerified()
{
    return Verified;
}

/* The data, decoded into OutputHandle; true when it verified. */
static bool DecodeEntry()
{
    RunningCrc = 0xFFFFFFFFu;
    OutputTotal = 0;
    OutputLimit = LocalHeader.uncompressedSize;
    OutputStopped = false;
    RemainingBytes = (int32_t)LocalHeader.compressedSize - (EntryIsEncrypted() ? 12 : 0);
    if (LocalHeader.method == 0)
        CopyStored();
    else
        Inflate();
    bool sound = !OutputStopped && !MemoryRanOut() && OutputTotal == LocalHeader.uncompressedSize &&
                 (RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.crc32;
    OutputLimit = UINT64_MAX;
    OutputStopped = false;
    return sound;
}

bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex)
{
    Verified = false;
    /* A method we cannot decode is refused before anything is created. */
    if (LocalHeader.method != 0 && LocalHeader.method != 8) {
        UiMessageBox(UnsupportedMethodMessage, "Erreur");
        return false;
    }
    Text folder = DirectoryPart(targetPath);
    if (folder.length == 0)
        folder = TextFrom(".");
    char temporary[PlatformPathSize];
    if (!PlatformCreateTempFileIn(folder.bytes, temporary)) {
        UiMessageBox(targetPath.bytes, "Ne peux ouvrir...");
        return true;
    }
    OutputHandle = PlatformCreateWrite(temporary);
    if (OutputHandle == NoFile) {
        PlatformDeleteFile(temporary);
        UiMessageBox(targetPath.bytes, "Ne peux ouvrir...");
        return true;
    }
    ShowExtractionStatus(dialog, targetPath);
    UiPumpOneMessage();
    bool sound = DecodeEntry();
    bool closed = PlatformClose(OutputHandle);
    OutputHandle = NoFile;
    if (!closed)
        UiMessageBox(targetPath.bytes, "Erreur \xE0 la fermeture...");
    if (sound && closed && PlatformReplaceFile(temporary, targetPath.bytes)) {
        Verified = true;
        UiListSetSelection(dialog, false, currentItemIndex);
        return true;
    }
    PlatformDeleteFile(temporary);
    if (sound && closed)
        UiMessageBox(targetPath.bytes, "Ne peux ouvrir...");
    return true;
}
