/* SFXextr: the entry extractor, the stored copy, and the Inflater's byte
 * source and output sink.
 *
 * Whatever the data holds, the entry is judged only by the CRC comparison at
 * the end: RunningCrc covers exactly the bytes that reached the file, so a
 * short write (a full disk) can never leave a truncated file that verifies. */
#include "SFXextr.h"

#include <stdlib.h>

#include "../SFXinflt/SFXinflt.h"
#include "SFXcrc.h"
#include "SFXcrypt.h"

FileHandle OutputHandle = NoFile;
uint32_t RunningCrc;
uint8_t *InputBuffer;
uint32_t InputPosition;
uint32_t InputCount;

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
    uint32_t put = PlatformWrite(OutputHandle, buffer, count);
    CrcUpdateBuffer(buffer, (int32_t)put, RunningCrc);
    return put == count;
}

/* RemainingBytes counts the entry's bytes not yet handed out, so a refill
 * never reads past the entry; a file that ends early ends the data. */
const uint8_t *TakeInput(uint32_t wanted, uint32_t *got)
{
    if (InputPosition == InputCount && RemainingBytes > 0) {
        InputCount = PlatformRead(ArchiveHandle, InputBuffer, (uint32_t)MinInt(RemainingBytes, ChunkSize));
        if (EntryIsEncrypted())
            DecryptBufferInPlace(InputBuffer, InputCount);
        InputPosition = 0;
        if (InputCount == 0)
            RemainingBytes = 0;
    }
    uint32_t n = InputCount - InputPosition;
    if (n > wanted)
        n = wanted;
    const uint8_t *bytes = InputBuffer + InputPosition;
    InputPosition += n;
    RemainingBytes -= (int32_t)n;
    *got = n;
    return bytes;
}

void GiveBackInput(uint32_t count)
{
    InputPosition -= count;
    RemainingBytes += (int32_t)count;
}

void CopyStored()
{
    if (RemainingBytes <= 0)
        return;
    uint8_t *buffer = (uint8_t *)malloc((size_t)MinInt(RemainingBytes, ChunkSize));
    while (RemainingBytes > 0) {
        uint32_t got = PlatformRead(ArchiveHandle, buffer, (uint32_t)MinInt(RemainingBytes, ChunkSize));
        if (got == 0) {
            RemainingBytes = 0;
            break;
        }
        RemainingBytes -= (int32_t)got;
        if (EntryIsEncrypted())
            DecryptBufferInPlace(buffer, got);
        uint32_t put = PlatformWrite(OutputHandle, buffer, got);
        CrcUpdateBuffer(buffer, (int32_t)put, RunningCrc);
    }
    free(buffer);
}

static void ShowExtractionStatus(DialogRef dialog, const Text &targetPath)
{
    Text status = TextFrom("Extraction : ");
    TextAppend(status, targetPath);
    UiSetStatus(dialog, status.bytes);
}

bool EntryExtractor(const Text &targetPath, DialogRef dialog, int32_t currentItemIndex)
{
    /* A method we cannot decode is refused before the target is created, so
     * that an existing file is not truncated for nothing. */
    if (LocalHeader.method != 0 && LocalHeader.method != 8) {
        UiMessageBox(UnsupportedMethodMessage, "Erreur");
        return false;
    }
    OutputHandle = PlatformCreateWrite(targetPath.bytes);
    if (OutputHandle == NoFile) {
        UiMessageBox(targetPath.bytes, "Ne peux ouvrir...");
        return true;
    }
    ShowExtractionStatus(dialog, targetPath);
    UiPumpOneMessage();
    RunningCrc = 0xFFFFFFFFu;
    RemainingBytes = (int32_t)LocalHeader.compressedSize - (EntryIsEncrypted() ? 12 : 0);
    if (LocalHeader.method == 0)
        CopyStored();
    else
        Inflate();
    if ((RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.crc32)
        UiListSetSelection(dialog, false, currentItemIndex);
    if (!PlatformClose(OutputHandle))
        UiMessageBox(targetPath.bytes, "Erreur \xE0 la fermeture...");
    OutputHandle = NoFile;
    return true;
}
