/* SFXpass: the ArchivePass and the "&Installer" command.
 *
 * One routine walks the archive twice.  The listing pass (while the main
 * dialog is initialised) counts the entries and shows the licence file; the
 * install pass writes every entry under the destination.  An entry that is
 * verified, or that the user chose to keep, counts as done; any entry the
 * listing counted and the install pass did not do is reported as
 * "erreur CRC".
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
 * the system folder or the Windows folder. */
#include "SFXpass.h"

#include <stdlib.h>
#include <string.h>

#include "../support/SFXmem.h"
#include "../support/SFXpath.h"
#include "../support/SFXtexts.h"
#include "SFXarch.h"
#include "SFXcrypt.h"
#include "SFXextr.h"
#include "SFXlic.h"

enum { PasswordPrompts = 3 };

void PrepareInstallation(Installation *in, const InstallerUi &ui, RemapRules remapRules)
{
    in->ui = ui;
    in->remapRules = remapRules;
    in->build = DefaultBuild();
    in->buildData = 0;
    in->presetDestination = 0;
    in->leaveProgram = false;
    in->memory.ui = &in->ui;
    in->reader.handle = NoFile;
    StartInstallation(in);
}

void StartInstallation(Installation *in)
{
    in->state = InstallationState();
    in->state.headerFault = NoText;
    in->memory.ranOut = false;
}

/* The folder is asked for first, and made only when it is missing: most
 * entries go into a folder that an entry before them made, and asking
 * CreatePathDirectories first would look it up twice (once as any name,
 * once as a folder), a system call each on every entry. */
static bool EnsureTargetDirectory(Installation *in, const Text &targetPath)
{
    Text folder = DirectoryPart(targetPath);
    /* Asked as a folder (its listing), so that a file of that name does not
    * pass for it. */
    Text probe = folder;
    if (probe.length > 0 && probe.bytes[probe.length - 1] != '\\')
        TextAppendString(probe, "\\");
    if (PathExists(probe.bytes))
        return true;
    CreatePathDirectories(folder);
    if (PathExists(probe.bytes))
        return true;
    UiNameBox(in->ui, folder.bytes, SayFolderCaption);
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

/* An entry verified, or kept by the user: done, when the listing counted it. */
static void CountDone(Installation *in, int32_t index)
{
    if (index < in->state.entriesListed)
        in->state.entriesDone++;
}

static PassOutcome ListingBody(void *context, const Text &entryName, int32_t)
{
    Installation *in = (Installation *)context;
    InstallationState &st = in->state;
    st.entriesListed++;
    if (!IsLicenseName(entryName) || st.licenseShown)
        return OutcomeNext;
    /* No password step runs here, so an encrypted licence could only show
     * garbage (and its directive would be read from garbage); and a name
     * that would leave the temporary folder is not written.  Either way this
     * entry is still the licence, so no later "!!licen" entry stands in for
     * it: no licence is shown and no directive is read. */
    if ((in->reader.header.flags & 1) != 0 || !IsSafeEntryName(SlashesToBackslashes(entryName))) {
        st.licenseShown = true;
        return OutcomeNext;
    }
    char tempFolder[PathBufferSize];
    PlatformTempFolder(tempFolder, PathBufferSize);
    tempFolder[PathBufferSize - 1] = 0;
    /* Written, shown and created with '\' only. */
    Text targetPath = SlashesToBackslashes(JoinUnderFolder(tempFolder, entryName));
    if (!PathExists(targetPath.bytes) && !EnsureTargetDirectory(in, targetPath))
        return OutcomeFinish;
    bool verified;
    if (!EntryExtractor(targetPath, &in->reader, &in->keys, in->ui, &verified, 0))
        return OutcomeAbandon;
    /* A licence that did not verify is not read: its directive could name
     * anything, and what stands at its path is an older copy, if anything. */
    if (verified && !ReadLicenseFile(targetPath, in->ui, st.postInstallCommand, st.affValue))
        st.program = CommandTooLong;
    st.licenseShown = true;
    return OutcomeNext;
}

static bool IsFolderEntry(const Text &name)
{
    return name.length == 0 || name.bytes[name.length - 1] == '\\';
}

/* Existing file: keep it (true, the entry counts as done) or write over it. */
static bool KeepExistingFile(Installation *in, const Text &targetPath)
{
    uint8_t &policy = in->state.overwritePolicy;
    if (in->remapRules != 0 || policy == OverwriteAlways)
        return false;
    if (policy == OverwriteNever)
        return true;
    bool forAll = false;
    bool overwrite = in->ui.calls->askOverwrite(in->ui.context, FileNamePart(targetPath), &forAll);
    if (forAll)
        policy = overwrite ? OverwriteAlways : OverwriteNever;
    return !overwrite;
}

/* An encrypted entry is let through when the stored text (the last one
 * typed) opens it, or one typed at one of three prompts does; the keys are
 * then ready for its data.  False ends the pass. */
static bool PasswordStep(Installation *in)
{
    const LocalHeaderRecord &header = in->reader.header;
    bool &accepted = in->state.entryAccepted;
    accepted = false;
    if ((header.flags & 1) == 0) {
        accepted = true;
        return true;
    }
    uint8_t *block = (uint8_t *)AllocateChecked(&in->memory, 2 * EncryptionHeaderSize);
    if (block == 0)
        return false;
    memset(block, 0, 2 * EncryptionHeaderSize);
    ReadArchive(&in->reader, block, EncryptionHeaderSize);
    memcpy(block + EncryptionHeaderSize, block, EncryptionHeaderSize);
    Text &password = in->state.storedPassword;
    if (password.length != 0)
        accepted = CheckEncryptionHeader(&in->keys, block, header.flags, header.crc32, header.modTime, password);
    for (int attempt = 0; attempt < PasswordPrompts && !accepted; attempt++) {
        password = in->ui.calls->askPassword(in->ui.context);
        accepted = CheckEncryptionHeader(&in->keys, block, header.flags, header.crc32, header.modTime, password);
    }
    ReleaseChecked(block);
    return accepted;
}

static bool IsExistingFolder(const Text &path)
{
    Text probe = path;
    TextAppendString(probe, "\\");
    return PathExists(probe.bytes);
}

/* Whether the file at targetPath is one this pass wrote or kept for an
 * earlier entry.  One the system cannot tell (it cannot be opened even to
 * ask) counts as none of them: the entry then meets the rule for any
 * existing file (the overwrite question, or the policy). */
/* The slot holding key, or the free one where it would go: the table is
 * never more than half full, so one is always found. */
static InstallationState::InPlaceSlot *SlotFor(const InstallationState &st, const FileKey &key)
{
    uint32_t i = (key.indexLow * 2654435761u ^ key.indexHigh ^ key.volume) & st.filesInPlaceMask;
    for (;; i = (i + 1) & st.filesInPlaceMask) {
        InstallationState::InPlaceSlot *slot = &st.filesInPlace[i];
        if (!slot->used || memcmp(&slot->key, &key, sizeof key) == 0)
            return slot;
    }
}

static bool InPlaceForAnotherEntry(const InstallationState &st, const Text &targetPath)
{
    FileKey identity;
    if (st.filesInPlace == 0 || !PlatformFileIdentity(targetPath.bytes, &identity))
        return false;
    return SlotFor(st, identity)->used;
}

/* Adds the file at targetPath to those in place, by the identity the
 * extractor asked of its handle, or by its name when that is all zero (a
 * file kept, or one the handle could not tell: no file has that identity,
 * neither inode 0 nor NTFS's record 0 is ever a file's); false only when
 * the record could not be made (the memory message has been shown).  Room
 * for every entry the listing counted, made at the first: the pass puts no
 * more files in place than that, but when the listing stopped early, and
 * those it does not count. */
static bool RecordInPlace(Installation *in, const Text &targetPath, FileKey identity)
{
    InstallationState &st = in->state;
    if (st.filesInPlace == 0) {
        uint32_t slots = 16;
        while (slots < 2 * (uint32_t)st.entriesListed)
            slots *= 2;
        uint32_t size = slots * (uint32_t)sizeof(InstallationState::InPlaceSlot);
        st.filesInPlace = (InstallationState::InPlaceSlot *)AllocateChecked(&in->memory, size);
        if (st.filesInPlace == 0)
            return false;
        memset(st.filesInPlace, 0, size);
        st.filesInPlaceMask = slots - 1;
    }
    if (st.filesInPlaceCount >= st.entriesListed ||
        ((identity.volume | identity.indexHigh | identity.indexLow) == 0 &&
         !PlatformFileIdentity(targetPath.bytes, &identity)))
        return true;
    InstallationState::InPlaceSlot *slot = SlotFor(st, identity);
    if (!slot->used) {
        slot->key = identity;
        slot->used = true;
        st.filesInPlaceCount++;
    }
    return true;
}

/* Existing file kept, or the entry written: whether it is now in place. */
static bool WriteOrKeep(Installation *in, const Text &targetPath, int32_t index, PassOutcome &outcome)
{
    outcome = OutcomeNext;
    bool exists = PathExists(targetPath.bytes);
    if (!exists && !EnsureTargetDirectory(in, targetPath)) {
        outcome = OutcomeFinish;
        return false;
    }
    bool verified = true;
    TextId logged = SayLogKept;
    FileKey identity = FileKey();
    if (exists && IsExistingFolder(targetPath)) {
        /* Nothing can replace a folder: said before any byte is decoded. */
        UiNameBox(in->ui, targetPath.bytes, SayOpenCaption);
        verified = false;
    } else if (exists && InPlaceForAnotherEntry(in->state, targetPath)) {
        /* Two entries of the archive, one file: names that Windows folds
         * together, or that the code page turned into one.  The first
         * stays; the second neither replaces it nor passes for kept. */
        UiNameBox(in->ui, targetPath.bytes, SaySameFileCaption);
        LogLine(in->ui, SayLogRefused, targetPath.bytes);
        return false;
    } else if (!exists || !KeepExistingFile(in, targetPath)) {
        if (!EntryExtractor(targetPath, &in->reader, &in->keys, in->ui, &verified, &identity))
            outcome = OutcomeAbandon;
        logged = SayLogWritten;
    }
    LogLine(in->ui, verified ? logged : SayLogUnverified, targetPath.bytes);
    if (verified) {
        CountDone(in, index);
        if (!RecordInPlace(in, targetPath, identity))
            outcome = OutcomeAbandon;
    }
    return verified;
}

/* Turns the command into the program's full command line when this entry
 * is the program; true when it is. */
static bool ResolveProgram(InstallationState &st, const Text &targetPath)
{
    if (st.program >= CommandResolved)
        return false;
    ResolveResult result = ResolvePostInstallCommand(st.postInstallCommand, st.affValue, targetPath);
    if (result == ProgramLineTooLong)
        st.program = CommandTooLong;
    if (result != ProgramResolved)
        return false;
    st.program = CommandResolved;
    return true;
}

static PassOutcome InstallBody(void *context, const Text &entryName, int32_t index)
{
    Installation *in = (Installation *)context;
    InstallationState &st = in->state;
    if (!PasswordStep(in)) {
        if (in->memory.ranOut)
            return OutcomeAbandon;
        st.passwordRefused = true;
        UiMessageBox(in->ui, SayPasswordRefusedMessage, SayErrorCaption);
        return OutcomeFinish;
    }
    Text targetPath = EmptyText();
    Text name = SlashesToBackslashes(entryName);
    Text program;
    const char *arguments;
    if (st.program == CommandUnnamed &&
        MatchPostInstallProgram(st.postInstallCommand, name, program, arguments) != MatchNone)
        st.program = CommandNamed;
    if (in->remapRules != 0)
        in->remapRules(st.destination, name, targetPath);
    EntryNameVerdict verdict = JudgeEntryName(name);
    if (verdict != NameSafe) {
        /* Never written, and refused before any existence test, which would
         * take ? and * as patterns; its item stays selected, so the end
         * report counts it. */
        UiNameBox(in->ui, entryName.bytes, verdict == NameInvalid ? SayInvalidNameCaption : SayUnsafeNameCaption);
        LogLine(in->ui, SayLogRefused, entryName.bytes);
        return OutcomeNext;
    }
    if (targetPath.length == 0)
        targetPath = JoinUnderFolder(st.destination, name);
    bool isProgram = ResolveProgram(st, targetPath);
    if (IsFolderEntry(name)) {
        if (!EnsureTargetDirectory(in, targetPath))
            return OutcomeFinish;
        LogLine(in->ui, in->reader.header.crc32 == 0 ? SayLogWritten : SayLogUnverified, targetPath.bytes);
        /* A folder holds nothing, so its CRC is that of nothing.  Any other
         * CRC is a file whose name was damaged into a folder's (one byte
         * turned into '/', or a NUL after a '/'): its data is not written,
         * and the end report must say so. */
        if (in->reader.header.crc32 == 0)
            CountDone(in, index);
        return OutcomeNext;
    }
    /* A destination typed with '/' is written, shown and created with '\'. */
    targetPath = SlashesToBackslashes(targetPath);
    PassOutcome outcome;
    bool inPlace = WriteOrKeep(in, targetPath, index, outcome);
    if (isProgram)
        st.program = inPlace ? CommandInPlace : CommandResolved;
    return outcome;
}

static void ReportUnverifiedEntries(Installation *in)
{
    if (in->state.entriesDone != in->state.entriesListed) {
        UiMessageBox(in->ui, SayCrcMessage, SayErrorCaption);
        UiSetStatus(in->ui, SayCrcMessage, "");
    }
}

/* A header the install pass could not get past: shown now, and in the
 * listing pass kept for "&Installer" to show instead of installing. */
static void HeaderFault(Installation *in, bool listing, TextId message)
{
    UiMessageBox(in->ui, message, SayErrorCaption);
    if (listing)
        in->state.headerFault = message;
}

/* The pass proper, once the stamp and the start seek are good. */
static InstallOutcome WalkAndCheck(Installation *in, bool listing)
{
    InstallationState &st = in->state;
    if (listing)
        st.entriesListed = 0;
    st.entriesDone = 0;
    WalkEnd end = WalkArchive(&in->reader, listing ? ListingBody : InstallBody, in);
    if (end == WalkNoMemory) {
        if (listing)
            st.headerFault = SayMemoryMessage;
        return InstallFailed;
    }
    if (end == WalkBadName)
        HeaderFault(in, listing, SayNameMessage);
    if (end == WalkBadMethod)
        HeaderFault(in, listing, SayUnsupportedMethodMessage);
    if (end == WalkBadName || end == WalkBadMethod || end == WalkAbandoned)
        return InstallFailed;
    bool damaged = end == WalkDamaged;
    if (listing && damaged) {
        st.archiveDamaged = true;
        UiMessageBox(in->ui, SayStampMessage, SayErrorCaption);
    } else if (listing && st.entriesListed == 0) {
        UiMessageBox(in->ui, SayEmptyListMessage, SayErrorCaption);
    } else if (!listing && damaged) {
        /* Only when the listing stopped early (the licence's folder could
         * not be made) does damage show here first; what was written
         * before it must not pass for a complete installation. */
        st.archiveDamaged = true;
        UiMessageBox(in->ui, SayStampMessage, SayErrorCaption);
        return InstallFailed;
    } else if (!listing && !st.entryAccepted) {
        return InstallFailed; /* a refused password, or no entry at all */
    } else if (!listing) {
        ReportUnverifiedEntries(in);
    }
    return end == WalkFinished ? InstallCut : InstallComplete;
}

InstallOutcome ArchivePass(Installation *in, bool listing)
{
    InstallationState &st = in->state;
    st.entryAccepted = false;
    if (!SizeStampMatches(&in->reader) || (!listing && st.archiveDamaged)) {
        UiMessageBox(in->ui, SayStampMessage, SayErrorCaption);
        return InstallFailed;
    }
    if (!listing && st.headerFault != NoText) {
        UiMessageBox(in->ui, st.headerFault, SayErrorCaption);
        return InstallFailed;
    }
    if (!SeekArchive(&in->reader, in->reader.archiveStart)) {
        UiMessageBox(in->ui, SayAccessMessage, SayErrorCaption);
        return InstallFailed;
    }
    InstallOutcome outcome = WalkAndCheck(in, listing);
    ReleaseChecked(st.filesInPlace);
    st.filesInPlace = 0;
    st.filesInPlaceCount = 0;
    return outcome;
}

/* The program, after the install pass: never after a failed installation;
 * the archive's own file only when it is in place; a program that is none
 * of the archive's files only from the system or the Windows folder, and
 * only when every entry was walked (one of those not walked could have
 * been it).  NoText when it was started; otherwise why not, for the log. */
static TextId StartPostInstallProgram(Installation *in, InstallOutcome outcome)
{
    InstallationState &st = in->state;
    if (outcome == InstallFailed)
        return SayLogFailedInstall;
    if (st.program == CommandUnnamed && outcome == InstallComplete) {
        ResolveResult found = SystemFolderCommand(st.postInstallCommand, st.postInstallCommand);
        if (found != NotTheProgram)
            st.program = found == ProgramLineTooLong ? CommandTooLong : CommandInPlace;
    }
    if (st.program == CommandTooLong) {
        ReportCommandTooLong(in->ui);
        return SayCommandTooLongMessage;
    }
    if (in->leaveProgram)
        return SayLogNoRunSwitch;
    if (st.program != CommandInPlace)
        return SayLogProgramAbsent;
    LogLine(in->ui, SayLogProgramStarted, st.postInstallCommand.bytes);
    RunPostInstallCommand(st.postInstallCommand, st.destination);
    return NoText;
}

void InstallerCommand(Installation *in)
{
    char *destination = in->state.destination;
    int n = in->ui.calls->getPathField(in->ui.context, destination, PathBufferSize);
    destination[n < PathBufferSize ? n : PathBufferSize - 1] = 0;
    if (destination[0] == 0) {
        PlatformCurrentFolder(destination, PathBufferSize);
        in->ui.calls->setPathField(in->ui.context, destination);
    }
    in->state.installStarted = true;
    LogLine(in->ui, SayLogDestination, destination);
    TextId notStarted = StartPostInstallProgram(in, ArchivePass(in, false));
    if (notStarted != NoText && in->state.postInstallCommand.length != 0)
        LogLine(in->ui, SayLogProgramNotStarted, ShownText(in->ui, notStarted).bytes);
}

int InstallationExitCode(const Installation *in)
{
    const InstallationState &st = in->state;
    if (in->memory.ranOut)
        return ExitNoMemory;
    if (st.archiveDamaged || st.headerFault != NoText || st.entriesListed == 0)
        return ExitDamaged;
    if (st.passwordRefused)
        return ExitPassword;
    if (!st.installStarted)
        return ExitCancelled;
    return st.entriesDone == st.entriesListed ? ExitSuccess : ExitIncomplete;
}
