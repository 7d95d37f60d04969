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
 * reads every header: "&Installer" then shows the same message at once and
 * writes nothing, rather than leave a partial installation behind.
 *
 * The post-install program starts only after an installation that did not
 * fail, and only when it is in place: its own entry verified in this run,
 * or kept by the user; or, when it is none of the archive's files, found in
 * the system folder. */
#include "SFXpass.h"

#include <stdlib.h>
#include <string.h>

#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXextr.h"
#include "SFXlic.h"
#include "SFXprompts.h"

/* Ask is 0, so that a fresh installation is all zeros (no image bytes). */
enum OverwritePolicyValue { OverwriteAsk = 0, OverwriteAlways = 1, OverwriteNever = 2 };

/* What one installation decides and carries from the listing to the
 * install pass and to its end.  The typed password lives only in
 * storedPassword and the prompt's buffer; it is never written to a file, a
 * status line or a message. */
struct InstallationState {
    char destination[PathBufferSize] = {0}; /* the path field, when "Installer" was pressed */
    uint8_t overwritePolicy = OverwriteAsk;
    Text storedPassword = {0, {0}};
    Text postInstallCommand = {0, {0}};
    Text affValue = {0, {0}};
    /* Found by the listing pass. */
    bool licenseShown = false;
    bool archiveDamaged = false;
    /* The message that ended the listing at a header, shown again by
     * "&Installer" instead of installing; null when the listing got through. */
    const char *headerFault = 0;
    /* What the install pass learnt of the post-install program. */
    bool commandTooLong = false;  /* a value or the resolved line did not fit: refused */
    bool programNamed = false;    /* an entry bears its name */
    bool programResolved = false; /* the command points at that entry's target */
    bool programInPlace = false;  /* and that entry verified, or was kept */
};
static InstallationState Installation;

/* The pass under way; each pass starts from a fresh one. */
struct PassState {
    int32_t currentItemIndex = -1;
    bool entryAccepted = false; /* the password step let the current entry through */
};
static PassState Pass;

/* Fixed when the stub is built; a host may turn the rules on for a run. */
static bool RemapMode = false;

enum { PasswordPrompts = 3 };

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

void StartInstallation()
{
    Installation = InstallationState();
    ResetMemoryState();
}

void SetRemapMode(bool on)
{
    RemapMode = on;
}

const char *InstallDestination()
{
    return Installation.destination;
}

bool ArchiveDamaged()
{
    return Installation.archiveDamaged;
}

const Text &StoredPassword()
{
    return Installation.storedPassword;
}

static bool EnsureTargetDirectory(const Text &targetPath)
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

bool IsLicenseName(const Text &entryName)
{
    Text start = TextSlice(LowerAscii(FileNamePart(entryName)), 1, 7);
    return TextEqualsString(start, "!!licen");
}

static PassOutcome ListingBody(DialogRef dialog, const Text &entryName)
{
    UiListAdd(dialog, entryName.bytes);
    if (!IsLicenseName(entryName) || Installation.licenseShown)
        return OutcomeNext;
    /* No password step runs here, so an encrypted licence could only show
     * garbage (and its directive would be read from garbage); and a name
     * that would leave the temporary folder is not written.  Either way this
     * entry is still the licence, so no later "!!licen" entry stands in for
     * it: no licence is shown and no directive is read. */
    if ((CurrentHeader().flags & 1) != 0 || !IsSafeEntryName(SlashesToBackslashes(entryName))) {
        Installation.licenseShown = true;
        return OutcomeNext;
    }
    char tempFolder[PathBufferSize];
    PlatformTempFolder(tempFolder, PathBufferSize);
    tempFolder[PathBufferSize - 1] = 0;
    /* Written, shown and created with '\' only. */
    Text targetPath = SlashesToBackslashes(JoinUnderFolder(tempFolder, entryName));
    if (!PathExists(targetPath.bytes) && !EnsureTargetDirectory(targetPath))
        return OutcomeFinish;
    if (!EntryExtractor(targetPath, dialog, Pass.currentItemIndex))
        return OutcomeAbandon;
    /* A licence that did not verify is not read: its directive could name
     * anything, and what stands at its path is an older copy, if anything. */
    if (ExtractedEntryVerified() &&
        !ReadLicenseFile(targetPath, dialog, Installation.postInstallCommand, Installation.affValue))
        Installation.commandTooLong = true;
    Installation.licenseShown = true;
    return OutcomeNext;
}

/* The remap rules: may cut or prefix name, and may set targetPath. */
static void ApplyRemapRules(Text &name, Text &targetPath)
{
    int P = TextFind(LowerAscii(name), "templates");
    if (P != 0) {
        /* Cut the name to begin at the folder (or file) holding "templates". */
        int i = P;
        while (i > 0 && name.bytes[i - 1] != '\\')
            i--;
        name = TextSlice(name, i + 1, name.length);
        targetPath = StripTrailingBackslash(TextFrom(Installation.destination));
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
    if (RemapMode || Installation.overwritePolicy == OverwriteAlways)
        return false;
    if (Installation.overwritePolicy == OverwriteNever)
        return true;
    bool forAll = false;
    bool overwrite = AskOverwrite(FileNamePart(targetPath), &forAll);
    if (forAll)
        Installation.overwritePolicy = overwrite ? OverwriteAlways : OverwriteNever;
    return !overwrite;
}

/* An encrypted entry is let through when the stored text (the last one
 * typed) opens it, or one typed at one of three prompts does; the keys are
 * then ready for its data.  False ends the pass. */
static bool PasswordStep()
{
    const LocalHeaderRecord &header = CurrentHeader();
    Pass.entryAccepted = false;
    if ((header.flags & 1) == 0) {
        Pass.entryAccepted = true;
        return true;
    }
    uint8_t *block = (uint8_t *)AllocateChecked(2 * EncryptionHeaderSize);
    if (block == 0)
        return false;
    memset(block, 0, 2 * EncryptionHeaderSize);
    ReadArchive(block, EncryptionHeaderSize);
    memcpy(block + EncryptionHeaderSize, block, EncryptionHeaderSize);
    Text &password = Installation.storedPassword;
    if (password.length != 0)
        Pass.entryAccepted = CheckEncryptionHeader(block, header.flags, header.crc32, header.modTime, password);
    for (int attempt = 0; attempt < PasswordPrompts && !Pass.entryAccepted; attempt++) {
        password = AskPassword();
        Pass.entryAccepted = CheckEncryptionHeader(block, header.flags, header.crc32, header.modTime, password);
    }
    ReleaseChecked(block);
    return Pass.entryAccepted;
}

/* Existing file kept, or the entry written: whether it is now in place. */
static bool WriteOrKeep(DialogRef dialog, const Text &targetPath, PassOutcome &outcome)
{
    outcome = OutcomeNext;
    if (!PathExists(targetPath.bytes)) {
        if (!EnsureTargetDirectory(targetPath)) {
            outcome = OutcomeFinish;
            return false;
        }
    } else if (KeepExistingFile(targetPath)) {
        UiListSetSelection(dialog, false, Pass.currentItemIndex);
        return true;
    }
    if (!EntryExtractor(targetPath, dialog, Pass.currentItemIndex))
        outcome = OutcomeAbandon;
    return ExtractedEntryVerified();
}

/* Turns the command into the program's full command line when this entry
 * is the program; true when it is. */
static bool ResolveProgram(const Text &targetPath)
{
    if (Installation.programResolved)
        return false;
    ResolveResult result =
        ResolvePostInstallCommand(Installation.postInstallCommand, Installation.affValue, targetPath);
    if (result == ProgramLineTooLong)
        Installation.commandTooLong = true;
    Installation.programResolved = result == ProgramResolved;
    return Installation.programResolved;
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
    if (!Installation.programResolved && NamesPostInstallProgram(Installation.postInstallCommand, name))
        Installation.programNamed = true;
    if (RemapMode)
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
        targetPath = JoinUnderFolder(Installation.destination, name);
    bool isProgram = ResolveProgram(targetPath);
    if (IsFolderEntry(name)) {
        if (!EnsureTargetDirectory(targetPath))
            return OutcomeFinish;
        /* A folder holds nothing, so its CRC is that of nothing.  Any other
         * CRC is a file whose name was damaged into a folder's (one byte
         * turned into '/', or a NUL after a '/'): its data is not written,
         * and the end report must say so. */
        if (CurrentHeader().crc32 == 0)
            UiListSetSelection(dialog, false, Pass.currentItemIndex);
        return OutcomeNext;
    }
    /* A destination typed with '/' is written, shown and created with '\'. */
    targetPath = SlashesToBackslashes(targetPath);
    PassOutcome outcome;
    bool inPlace = WriteOrKeep(dialog, targetPath, outcome);
    if (isProgram)
        Installation.programInPlace = inPlace;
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
static void HeaderFault(bool listing, const char *message)
{
    UiMessageBox(message, ErrorCaption);
    if (listing)
        Installation.headerFault = message;
}

/* The walk proper.  The header, name and method checks live here, not in
 * the passes, so that every walk over an installer (the packer's --list
 * and --test included) meets damage where the installer meets it. */
WalkEnd WalkArchive(DialogRef dialog, EntryBody body)
{
    char *nameBuffer = (char *)AllocateChecked(NameBufferSize);
    if (nameBuffer == 0)
        return WalkNoMemory;
    WalkEnd end = WalkComplete;
    Pass.currentItemIndex = -1;
    while (end == WalkComplete && ReadLocalHeader()) {
        const LocalHeaderRecord &header = CurrentHeader();
        Pass.currentItemIndex++;
        int32_t next = NextHeaderPosition();
        if (CurrentHeaderStart() < 0 || next < 0) {
            end = WalkDamaged;
            break;
        }
        if (header.nameLength > NameBufferSize) {
            end = WalkBadName;
            break;
        }
        uint32_t got = ReadArchive(nameBuffer, header.nameLength);
        Text entryName = NameFromBuffer(nameBuffer, (uint16_t)got);
        if (entryName.length == 0) {
            end = WalkBadName;
            break;
        }
        if (!EntryMethodSupported(header.method)) {
            end = WalkBadMethod;
            break;
        }
        SeekEntryData();
        PassOutcome outcome = body(dialog, entryName);
        if (MemoryRanOut())
            end = WalkNoMemory;
        else if (outcome == OutcomeFinish)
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
    if (end == WalkComplete && Pass.currentItemIndex >= 0 &&
        (CurrentHeader().signature != CentralDirectorySignature ||
         !CentralDirectoryAgrees(CurrentHeaderStart(), Pass.currentItemIndex + 1)))
        end = WalkDamaged;
    /* The end record's search needs memory too: without it nothing is known. */
    if (MemoryRanOut())
        end = WalkNoMemory;
    ReleaseChecked(nameBuffer);
    return end;
}

/* The pass proper, once the stamp and the start seek are good. */
static InstallOutcome WalkAndCheck(DialogRef dialog, bool listing)
{
    if (listing)
        UiListClear(dialog);
    WalkEnd end = WalkArchive(dialog, listing ? ListingBody : InstallBody);
    if (end == WalkNoMemory) {
        if (listing)
            Installation.headerFault = MemoryMessage;
        return InstallFailed;
    }
    if (end == WalkBadName)
        HeaderFault(listing, NameMessage);
    if (end == WalkBadMethod)
        HeaderFault(listing, UnsupportedMethodMessage);
    if (end == WalkBadName || end == WalkBadMethod || end == WalkAbandoned)
        return InstallFailed;
    bool damaged = end == WalkDamaged;
    if (listing && damaged) {
        Installation.archiveDamaged = true;
        UiMessageBox(StampMessage, ErrorCaption);
    } else if (listing && UiListCount(dialog) == 0) {
        UiMessageBox(EmptyListMessage, ErrorCaption);
    } else if (!listing && damaged) {
        /* Only when the listing stopped early (the licence's folder could
         * not be made) does damage show here first; what was written
         * before it must not pass for a complete installation. */
        UiMessageBox(StampMessage, ErrorCaption);
        return InstallFailed;
    } else if (!listing && !Pass.entryAccepted) {
        return InstallFailed; /* a refused password, or no entry at all */
    } else if (!listing) {
        ReportUnverifiedEntries(dialog);
    }
    return end == WalkFinished ? InstallCut : InstallComplete;
}

InstallOutcome ArchivePass(DialogRef dialog, bool listing)
{
    Pass = PassState();
    if (!SizeStampMatches() || (!listing && Installation.archiveDamaged)) {
        UiMessageBox(StampMessage, ErrorCaption);
        return InstallFailed;
    }
    if (!listing && Installation.headerFault != 0) {
        UiMessageBox(Installation.headerFault, ErrorCaption);
        return InstallFailed;
    }
    if (!SeekArchive(ArchiveStartOffset)) {
        UiMessageBox(AccessMessage, ErrorCaption);
        return InstallFailed;
    }
    return WalkAndCheck(dialog, listing);
}

/* The program, after the install pass: never after a failed installation;
 * the archive's own file only when it is in place; a program that is none
 * of the archive's files only from the system folder, and only when every
 * entry was walked (one of those not walked could have been it). */
static void StartPostInstallProgram(InstallOutcome outcome)
{
    if (outcome == InstallFailed)
        return;
    if (Installation.commandTooLong) {
        ReportCommandTooLong();
        return;
    }
    if (Installation.programResolved) {
        if (Installation.programInPlace)
            RunPostInstallCommand(Installation.postInstallCommand, Installation.destination);
        return;
    }
    Text line;
    if (!Installation.programNamed && outcome == InstallComplete &&
        SystemFolderCommand(Installation.postInstallCommand, line))
        RunPostInstallCommand(line, Installation.destination);
}

void InstallerCommand(DialogRef dialog)
{
    char *destination = Installation.destination;
    int n = UiGetPathField(dialog, destination, PathBufferSize);
    destination[n < PathBufferSize ? n : PathBufferSize - 1] = 0;
    if (destination[0] == 0) {
        PlatformCurrentFolder(destination, PathBufferSize);
        UiSetPathField(dialog, destination);
    }
    StartPostInstallProgram(ArchivePass(dialog, false));
}
