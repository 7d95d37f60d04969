/* SFXpass: the ArchivePass and the "&Installer" command.
 *
 * One routine walks the archive twice.  The listing pass (while the main
 * dialog is initialised) adds one VerificationList item per entry and shows
 * the licence file; the install pass writes every entry under the
 * destination.  Every item starts selected; an entry that is verified, or
 * that the user chose to keep, deselects one; whatever is left selected at
 * the end is reported as "erreur CRC".
 *
 * Safety rules on top of the walk: an entry name that would leave the
 * destination is never written; a walk that stops anywhere but at the
 * central directory has met a damaged archive, and nothing is installed from
 * it; a header whose sizes point outside the file ends the walk the same way,
 * so the walk can only move forward. */
#include "SFXpass.h"

#include <stdlib.h>

#include "../Dialog/SFXdlg.h"
#include "../support/SFXpath.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXextr.h"
#include "SFXlic.h"

char PathBuffer[PathBufferSize];
int32_t CurrentItemIndex;
bool LicenseShown;
bool ArchiveDamaged;

static const char ErrorCaption[] = "Erreur";
static const char StampMessage[] = "Erreur dans l'archive. Veuillez recommancer le t\xE9l\xE9"
                                   "chargement.";
static const char AccessMessage[] = "Erreur lors de l'acc\xE8s \xE0 l'archive jointe.";
static const char NameMessage[] = "Erreur \xE0 l'extraction du nom de fichier dans l'archive.";
static const char EmptyListMessage[] = "Impossible de lire l'ent\xEAte de l'archive";
static const char FolderCaption[] = "Erreur lors du changement de r\xE9pertoire";
static const char UnsafeNameCaption[] = "Nom de fichier refus\xE9 (hors du dossier d'installation)";
static const char CrcMessage[] = "erreur CRC";

bool EnsureTargetDirectory(const Text &targetPath)
{
    Text folder = DirectoryPart(targetPath);
    CreatePathDirectories(folder);
    Text probe = folder;
    if (PathExists(probe.bytes))
        return true;
    UiMessageBox(folder.bytes, FolderCaption);
    return false;
}

/* The path rule of both passes: folder + "\" + name, with one final
 * backslash of the folder removed so that none is doubled. */
static Text JoinUnderFolder(const char *folder, const Text &name)
{
    Text path = StripTrailingBackslash(TextFrom(folder));
    TextAppendString(path, "\\");
    TextAppend(path, name);
    return path;
}

bool IsLicenseName(const Text &entryName)
{
    Text start = TextSlice(LowerAscii(FileNamePart(entryName)), 1, 7);
    return TextEqualsString(start, "!!licen");
}

static PassOutcome ListingBody(DialogRef dialog, const Text &entryName)
{
    UiListAdd(dialog, entryName.bytes);
    if (!IsLicenseName(entryName) || LicenseShown)
        return OutcomeNext;
    /* No password step runs here, so an encrypted licence could only show
     * garbage (and its directive would be read from garbage); and a name
     * that would leave the temporary folder is not written.  Either way this
     * entry is still the licence, so no later "!!licen" entry stands in for
     * it: no licence is shown and no directive is read. */
    if ((LocalHeader.flags & 1) != 0 || !IsSafeEntryName(SlashesToBackslashes(entryName))) {
        LicenseShown = true;
        return OutcomeNext;
    }
    PlatformTempFolder(PathBuffer, PathBufferSize);
    PathBuffer[PathBufferSize - 1] = 0;
    Text targetPath = JoinUnderFolder(PathBuffer, entryName);
    if (!PathExists(targetPath.bytes) && !EnsureTargetDirectory(targetPath))
        return OutcomeFinish;
    if (!EntryExtractor(targetPath, dialog, CurrentItemIndex))
        return OutcomeAbandon;
    ReadLicenseFile(targetPath, dialog);
    LicenseShown = true;
    return OutcomeNext;
}

void ApplyRemapRules(Text &name, Text &targetPath)
{
    int P = TextFind(LowerAscii(name), "templates");
    if (P != 0) {
        /* Cut the name to begin at the folder (or file) holding "templates". */
        int i = P;
        while (i > 0 && name.bytes[i - 1] != '\\')
            i--;
        name = TextSlice(name, i + 1, name.length);
        targetPath = StripTrailingBackslash(TextFrom(PathBuffer));
        if (TextFind(LowerAscii(targetPath), "qz\\lomb5") != 0) {
            targetPath = EmptyText();
            return;
        }
        /* Drop the last three folders of the destination. */
        int j = targetPath.length;
        for (int level = 0; level < 3; level++) {
            j--;
            while (j > 0 && targetPath.bytes[j - 1] != '\\')
                j--;
        }
        targetPath = j > 0 ? TextSlice(targetPath, 1, j) : EmptyText();
        TextAppend(targetPath, name);
        return;
    }
    name = FileNamePart(name);
    if (name.length >= 4 && TextEqualsString(TextSlice(name, name.length - 3, name.length), ".ozk")) {
        Text prefixed = TextFrom("es_ozk\\");
        TextAppend(prefixed, name);
        name = prefixed;
    }
    if (TextFind(LowerAscii(name), "3rd") != 0) {
        Text prefixed = TextFrom("utils\\");
        TextAppend(prefixed, name);
        name = prefixed;
    }
}

static bool IsFolderEntry(const Text &name)
{
    return name.length == 0 || name.bytes[name.length - 1] == '\\';
}

/* Existing file: keep it (true, the entry counts as done) or write over it. */
static bool KeepExistingFile(const Text &targetPath)
{
    if (RemapMode != 0 || OverwritePolicy == OverwriteAlways)
        return false;
    if (OverwritePolicy == OverwriteNever)
        return true;
    OverwritePromptName = FileNamePart(targetPath);
    UiRunFileExistPrompt();
    return OverwriteAnswer == 0;
}

static PassOutcome InstallBody(DialogRef dialog, const Text &entryName)
{
    if (!PasswordStep())
        return OutcomeFinish;
    Text targetPath = EmptyText();
    Text name = SlashesToBackslashes(entryName);
    if (RemapMode != 0)
        ApplyRemapRules(name, targetPath);
    if (!IsSafeEntryName(name)) {
        /* Never written; its item stays selected, so the end report counts it. */
        UiMessageBox(entryName.bytes, UnsafeNameCaption);
        return OutcomeNext;
    }
    if (targetPath.length == 0)
        targetPath = JoinUnderFolder(PathBuffer, name);
    ResolvePostInstallCommand(targetPath);
    if (IsFolderEntry(name)) {
        if (!EnsureTargetDirectory(targetPath))
            return OutcomeFinish;
        /* A folder holds nothing, so its CRC is that of nothing.  Any other
         * CRC is a file whose name was damaged into a folder's (one byte
         * turned into '/', or a NUL after a '/'): its data is not written,
         * and the end report must say so. */
        if (LocalHeader.crc32 == 0)
            UiListSetSelection(dialog, false, CurrentItemIndex);
        return OutcomeNext;
    }
    if (!PathExists(targetPath.bytes)) {
        if (!EnsureTargetDirectory(targetPath))
            return OutcomeFinish;
    } else if (KeepExistingFile(targetPath)) {
        UiListSetSelection(dialog, false, CurrentItemIndex);
        return OutcomeNext;
    }
    return EntryExtractor(targetPath, dialog, CurrentItemIndex) ? OutcomeNext : OutcomeAbandon;
}

static void ReportUnverifiedEntries(DialogRef dialog)
{
    if (UiListSelectedCount(dialog) != 0) {
        UiMessageBox(CrcMessage, ErrorCaption);
        UiSetStatus(dialog, CrcMessage);
    }
}

/* The walk proper.  The header and name checks live here, not in the
 * passes, so that every walk over an installer (the packer's --list and
 * --test included) meets damage where the installer meets it. */
WalkEnd WalkArchive(DialogRef dialog, EntryBody body)
{
    char *nameBuffer = (char *)malloc(NameBufferSize);
    WalkEnd end = WalkComplete;
    CurrentItemIndex = -1;
    while (end == WalkComplete && ReadLocalHeader()) {
        int32_t headerStart = LastSeekPosition;
        CurrentItemIndex++;
        int32_t next = NextHeaderPosition(headerStart);
        if (headerStart < 0 || next < 0) {
            end = WalkDamaged;
            break;
        }
        if (LocalHeader.nameLength > NameBufferSize) {
            end = WalkBadName;
            break;
        }
        uint32_t got = PlatformRead(ArchiveHandle, nameBuffer, LocalHeader.nameLength);
        Text entryName = NameFromBuffer(nameBuffer, (uint16_t)got);
        if (entryName.length == 0) {
            end = WalkBadName;
            break;
        }
        SeekArchive(headerStart + LocalHeaderSize + LocalHeader.nameLength + LocalHeader.extraLength);
        PassOutcome outcome = body(dialog, entryName);
        if (outcome == OutcomeFinish)
            end = WalkFinished;
        else if (outcome == OutcomeAbandon)
            end = WalkAbandoned;
        else
            SeekArchive(next);
    }
    /* The walk of a sound archive ends on the central directory; anything
     * else after an entry is damage (a flipped byte, a cut download, data
     * descriptors), and installing what came before would report a failure
     * as a success.  So is ending on a later header of the directory, or
     * having jumped over entries, which its end record tells. */
    if (end == WalkComplete && CurrentItemIndex >= 0 &&
        (LocalHeader.signature != CentralDirectorySignature ||
         !CentralDirectoryAgrees(LastSeekPosition, CurrentItemIndex + 1)))
        end = WalkDamaged;
    free(nameBuffer);
    return end;
}

static volatile uint32_t SignatureSeed = 0x04034B51u;

void PrepareArchiveWalk()
{
    ArchiveStartOffset = StubImageSize + 8;
    /* The image must never hold the signature's bytes; an optimising
     * compiler folds a constant decrement into a store of the signature, so
     * the start value is read from memory it cannot see through. */
    ExpectedSignature = SignatureSeed;
    ExpectedSignature--;
}

void ArchivePass(DialogRef dialog, bool listing)
{
    PrepareArchiveWalk();
    if (!SizeStampMatches() || (!listing && ArchiveDamaged)) {
        UiMessageBox(StampMessage, ErrorCaption);
        return;
    }
    SeekArchive(ArchiveStartOffset);
    if (LastSeekPosition == -1) {
        UiMessageBox(AccessMessage, ErrorCaption);
        return;
    }
    EntryAccepted = false;
    if (listing)
        UiListClear(dialog);
    WalkEnd end = WalkArchive(dialog, listing ? ListingBody : InstallBody);
    if (end == WalkBadName)
        UiMessageBox(NameMessage, ErrorCaption);
    if (end == WalkBadName || end == WalkAbandoned)
        return;
    bool damaged = end == WalkDamaged;
    if (listing && damaged) {
        ArchiveDamaged = true;
        UiMessageBox(StampMessage, ErrorCaption);
    } else if (listing && UiListCount(dialog) == 0) {
        UiMessageBox(EmptyListMessage, ErrorCaption);
    } else if (!listing && damaged) {
        /* Only when the listing stopped early (the licence's folder could
         * not be made) does damage show here first; what was written
         * before it must not pass for a complete installation. */
        UiMessageBox(StampMessage, ErrorCaption);
    } else if (!listing && EntryAccepted) {
        ReportUnverifiedEntries(dialog);
    }
}

void InstallerCommand(DialogRef dialog)
{
    DialogPhase = PhaseInstalling;
    int n = UiGetPathField(dialog, PathBuffer, PathBufferSize);
    PathBuffer[n < PathBufferSize ? n : PathBufferSize - 1] = 0;
    if (PathBuffer[0] == 0) {
        PlatformCurrentFolder(PathBuffer, PathBufferSize);
        UiSetPathField(dialog, PathBuffer);
    }
    ArchivePass(dialog, false);
    RunPostInstallCommand(PathBuffer);
    DialogPhase = PhaseDone;
}
