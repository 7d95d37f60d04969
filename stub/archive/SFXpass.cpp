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
 * so the walk can only move forward.
 *
 * Whatever would stop the install pass at a header (an unreadable name, a
 * method that cannot be decoded) is met first by the listing pass, which
 * reads every header: the install pass then shows the same message at once
 * and writes nothing, rather than leave a partial installation behind. */
#include "SFXpass.h"

#include <stdlib.h>

#include "../Dialog/SFXdlg.h"
#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXextr.h"
#include "SFXlic.h"

char PathBuffer[PathBufferSize];
int32_t CurrentItemIndex;
bool LicenseShown;
bool ArchiveDamaged;
/* The message that ended the listing pass at a header, shown again by
 * "&Installer" instead of installing; null when the listing got through. */
static const char *ListingHeaderFault;

enum PassOutcome { OutcomeNext, OutcomeFinish, OutcomeAbandon };

static const char ErrorCaption[] = "Erreur";
static const char StampMessage[] = "Erreur dans l'archive. Veuillez recommancer le t\xE9l\xE9"
                                   "chargement.";
static const char AccessMessage[] = "Erreur lors de l'acc\xE8s \xE0 l'archive jointe.";
static const char NameMessage[] = "Erreur \xE0 l'extraction du nom de fichier dans l'archive.";
static const char EmptyListMessage[] = "Impossible de lire l'ent\xEAte de l'archive";
static const char FolderCaption[] = "Erreur lors du changement de r\xE9pertoire";
static const char UnsafeNameCaption[] = "Nom de fichier refus\xE9 (hors du dossier d'installation)";
static const char InvalidNameCaption[] = "Nom de fichier non valide";
static const char UnsupportedMethodMessage[] = "Format de compression non support\xE9";
static const char PasswordRefusedMessage[] = "Mot de passe incorrect : installation interrompue.";
static const char MemoryMessage[] = "M\xE9moire insuffisante";
static const char CrcMessage[] = "erreur CRC";

bool EnsureTargetDirectory(const Text &targetPath)
{
    Text folder = DirectoryPart(targetPath);
    CreatePathDirectories(folder);
    /* Asked as a folder (its listing), so that a file of that name does not
     * pass for it. */
    Text probe = folder;
    if (probe.length > 0 && probe.bytes[probe.length - 1] != '\\')
        TextAppendString(probe, "\\");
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

static bool IsLicenseName(const Text &entryName)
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
    /* A licence that did not verify is not read: its directive could name
     * anything, and what stands at its path is an older copy, if anything. */
    if (ExtractedEntryVerified())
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

/* Existing file kept, or the entry written: whether it is now in place. */
static bool WriteOrKeep(DialogRef dialog, Text &targetPath, PassOutcome &outcome)
{
    outcome = OutcomeNext;
    if (!PathExists(targetPath.bytes)) {
        if (!EnsureTargetDirectory(targetPath)) {
            outcome = OutcomeFinish;
            return false;
        }
    } else if (KeepExistingFile(targetPath)) {
        UiListSetSelection(dialog, false, CurrentItemIndex);
        return true;
    }
    if (!EntryExtractor(targetPath, dialog, CurrentItemIndex))
        outcome = OutcomeAbandon;
    return ExtractedEntryVerified();
}

static PassOutcome InstallBody(DialogRef dialog, const Text &entryName)
{
    if (!PasswordStep()) {
        if (MemoryRanOut())
            return OutcomeAbandon;
        UiMessageBox(PasswordRefusedMessage, ErrorCaption);
        return OutcomeFinish;
    }
    Text targetPath = EmptyText();
    Text name = SlashesToBackslashes(entryName);
    NotePostInstallCandidate(name);
    if (RemapMode != 0)
        ApplyRemapRules(name, targetPath);
    EntryNameVerdict verdict = JudgeEntryName(name);
    if (verdict != NameSafe) {
        /* Never written, and refused before any existence test, which would
         * take ? and * as patterns; its item stays selected, so the end
         * report counts it. */
        UiMessageBox(entryName.bytes, verdict == NameInvalid ? InvalidNameCaption : UnsafeNameCaption);
        return OutcomeNext;
    }
    if (targetPath.length == 0)
        targetPath = JoinUnderFolder(PathBuffer, name);
    bool isProgram = ResolvePostInstallCommand(targetPath);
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
    PassOutcome outcome;
    bool inPlace = WriteOrKeep(dialog, targetPath, outcome);
    if (isProgram)
        PostInstallProgramWritten(inPlace);
    return outcome;
}

static void ReportUnverifiedEntries(DialogRef dialog)
{
    if (UiListSelectedCount(dialog) != 0) {
        UiMessageBox(CrcMessage, ErrorCaption);
        UiSetStatus(dialog, CrcMessage);
    }
}

/* A header the install pass could not get past: shown now, and in the
 * listing pass kept for "&Installer" to show instead of installing. */
static PassOutcome HeaderFault(bool listing, const char *message)
{
    UiMessageBox(message, ErrorCaption);
    if (listing)
        ListingHeaderFault = message;
    return OutcomeAbandon;
}

/* The walk proper; returns how it ended so the closing checks can run. */
static PassOutcome WalkEntries(DialogRef dialog, bool listing, char *nameBuffer, bool &damaged)
{
    PassOutcome outcome = OutcomeNext;
    damaged = false;
    while (ReadLocalHeader()) {
        int32_t headerStart = LastSeekPosition;
        CurrentItemIndex++;
        int32_t next = NextHeaderPosition(headerStart);
        if (headerStart < 0 || next < 0) {
            damaged = true;
            return OutcomeNext;
        }
        if (LocalHeader.nameLength > NameBufferSize)
            return HeaderFault(listing, NameMessage);
        uint32_t got = PlatformRead(ArchiveHandle, nameBuffer, LocalHeader.nameLength);
        Text entryName = NameFromBuffer(nameBuffer, (uint16_t)got);
        if (entryName.length == 0)
            return HeaderFault(listing, NameMessage);
        if (LocalHeader.method != 0 && LocalHeader.method != 8)
            return HeaderFault(listing, UnsupportedMethodMessage);
        SeekArchive(headerStart + LocalHeaderSize + LocalHeader.nameLength + LocalHeader.extraLength);
        outcome = listing ? ListingBody(dialog, entryName) : InstallBody(dialog, entryName);
        if (MemoryRanOut())
            return OutcomeAbandon;
        if (outcome != OutcomeNext)
            return outcome;
        SeekArchive(next);
    }
    /* The walk of a sound archive ends on the central directory; anything
     * else after an entry is damage (a flipped byte, a cut download, data
     * descriptors), and installing what came before would report a failure
     * as a success.  So is ending on a later header of the directory, or
     * having jumped over entries, which its end record tells. */
    damaged = CurrentItemIndex >= 0 && (LocalHeader.signature != CentralDirectorySignature ||
                                        !CentralDirectoryAgrees(LastSeekPosition, CurrentItemIndex + 1));
    return outcome;
}

static volatile uint32_t SignatureSeed = 0x04034B51u;

/* The pass proper, once the stamp and the start seek are good. */
static InstallOutcome WalkAndCheck(DialogRef dialog, bool listing)
{
    char *nameBuffer = (char *)AllocateChecked(NameBufferSize);
    if (nameBuffer == 0) {
        if (listing)
            ListingHeaderFault = MemoryMessage;
        return InstallFailed;
    }
    CurrentItemIndex = -1;
    EntryAccepted = false;
    if (listing)
        UiListClear(dialog);
    bool damaged;
    PassOutcome outcome = WalkEntries(dialog, listing, nameBuffer, damaged);
    ReleaseChecked(nameBuffer);
    if (MemoryRanOut()) {
        if (listing)
            ListingHeaderFault = MemoryMessage;
        return InstallFailed;
    }
    if (outcome == OutcomeAbandon)
        return InstallFailed;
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
        return InstallFailed;
    } else if (!listing && !EntryAccepted) {
        /* A refused password (the walk met no entry at all: nothing to
         * install, nothing to start). */
        return InstallFailed;
    } else if (!listing) {
        ReportUnverifiedEntries(dialog);
    }
    return outcome == OutcomeFinish ? InstallCut : InstallComplete;
}

InstallOutcome ArchivePass(DialogRef dialog, bool listing)
{
    ArchiveStartOffset = StubImageSize + 8;
    /* The image must never hold the signature's bytes; an optimising
     * compiler folds a constant decrement into a store of the signature, so
     * the start value is read from memory it cannot see through. */
    ExpectedSignature = SignatureSeed;
    ExpectedSignature--;
    if (!SizeStampMatches() || (!listing && ArchiveDamaged)) {
        UiMessageBox(StampMessage, ErrorCaption);
        return InstallFailed;
    }
    if (!listing && ListingHeaderFault != 0) {
        UiMessageBox(ListingHeaderFault, ErrorCaption);
        return InstallFailed;
    }
    SeekArchive(ArchiveStartOffset);
    if (LastSeekPosition == -1) {
        UiMessageBox(AccessMessage, ErrorCaption);
        return InstallFailed;
    }
    return WalkAndCheck(dialog, listing);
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
    InstallOutcome outcome = ArchivePass(dialog, false);
    RunPostInstallCommand(PathBuffer, outcome);
    DialogPhase = PhaseDone;
}

void ResetPassState()
{
    PathBuffer[0] = 0;
    CurrentItemIndex = 0;
    LicenseShown = false;
    ArchiveDamaged = false;
    ListingHeaderFault = 0;
}
