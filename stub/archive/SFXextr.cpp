/* SFXextr: the entry extractor and the stored copy.
 *
 * Whatever the data holds, the entry is judged only by the CRC comparison at
 * the end, over exactly the bytes that reached the file. */
#include "SFXextr.h"

#include "../SFXinflt/SFXinflt.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXstream.h"

static const char UnsupportedMethodMessage[] = "Format de compression non support\xE9";

static bool EntryIsEncrypted()
{
    return (CurrentHeader().flags & 1) != 0;
}

static void CopyStored()
{
    uint32_t got;
    for (const uint8_t *bytes = TakeInput(ChunkSize, &got); got != 0; bytes = TakeInput(ChunkSize, &got))
        WriteOutput(bytes, got);
}

bool WriteEntryData(FileHandle output)
{
    const LocalHeaderRecord &header = CurrentHeader();
    StartEntryData((int32_t)header.compressedSize - (EntryIsEncrypted() ? EncryptionHeaderSize : 0));
    BeginEntryStream(output, EntryIsEncrypted());
    if (header.method == 0)
        CopyStored();
    else
        Inflate();
    EndEntryStream();
    return EntryCrc() == header.crc32;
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
    uint16_t method = CurrentHeader().method;
    if (method != 0 && method != 8) {
        UiMessageBox(UnsupportedMethodMessage, "Erreur");
        return false;
    }
    FileHandle output = PlatformCreateWrite(targetPath.bytes);
    if (output == NoFile) {
        UiMessageBox(targetPath.bytes, "Ne peux ouvrir...");
        return true;
    }
    ShowExtractionStatus(dialog, targetPath);
    UiPumpOneMessage();
    if (WriteEntryData(output))
        UiListSetSelection(dialog, false, currentItemIndex);
    if (!PlatformClose(output))
        UiMessageBox(targetPath.bytes, "Erreur \xE0 la fermeture...");
    return true;
}
