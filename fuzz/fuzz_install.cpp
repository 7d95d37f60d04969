/* fuzz_install: libFuzzer target over one whole installation (listing pass,
 * then the install pass) through the headless platform and its memory file
 * system.
 *
 * Input: one script byte choosing what the user does, then the archive that
 * the packer would append.  The zero stub image and the stamp are put in
 * front here, so mutations are spent on the archive, not on 34 KiB of image.
 *
 * Crashes and sanitizer reports are only part of it; after every run the
 * target checks what a user trusts the installer with:
 *   - nothing is created or changed outside the destination (with the remap
 *     rules: the folder they sort into), the folders above it and the
 *     temporary folder; the installer itself is never written;
 *   - files the user chose to keep (answer "no") are unchanged; after
 *     "Quitter", or once the stamp or the listing found the archive
 *     damaged, nothing is written under the destination;
 *   - no existing file changed unless its entry verified: every file the
 *     run created or changed holds exactly what some local header of the
 *     input declares (its CRC-32 and uncompressed size), so no damaged or
 *     half-written data and no temporary file is ever left;
 *   - nothing started after a failed install (a damaged archive, a refused
 *     password, an unreadable header), and nothing started that is not in
 *     place: the started program is a file that verified, or one the user
 *     kept;
 *   - the run ends: the dialog ends exactly once, every box is one of the
 *     installer's own messages, no file is left open;
 *   - the work is bounded by the input: file-system calls (a hard limit,
 *     so a walk that loops aborts at once) and bytes offered to writes.
 * Memory is bounded by keeping only the first 64 KiB of each written file
 * (past them only its size grows), and by libFuzzer's -rss_limit_mb and
 * -malloc_limit_mb. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "../stub/Dialog/SFXdlg.h"
#include "../stub/archive/SFXlayout.h"
#include "../stub/archive/SFXpass.h"
#include "../stub/platform/LittleEndian.h"
#include "../stub/platform/posix/PosixHost.h"
#include "../stub/frontends/headless/HeadlessRun.h"
#include "../stub/support/SFXtexts.h"

namespace {

enum ScriptBits {
    ScriptRemap = 1 << 0,
    ScriptAnswerShift = 1, /* two bits: no, yes, yes-all, no-all */
    ScriptPasswords = 1 << 3,
    ScriptQuit = 1 << 4,
    ScriptExistingFiles = 1 << 5,
    ScriptSigned = 1 << 6,
    ScriptSlashedDestination = 1 << 7
};

/* A full disk past this; and the bytes kept of each file, more than the
 * licence reader looks at, so that only the size of a larger output is
 * held. */
const int64_t WriteLimit = 256 << 20;
const uint64_t ContentLimit = 64 << 10;
const char Destination[] = "C:\\A\\B\\C\\D";
const char CurrentFolder[] = "C:\\Work";

const std::vector<std::pair<std::string, std::string>> ExistingInDestination = {
    {"C:\\A\\B\\C\\D\\a.txt", "old a"},
    {"C:\\A\\B\\C\\D\\docs\\guide.txt", "old guide"},
    {"C:\\A\\B\\C\\D\\!!licence.txt", "old licence"},
};
const std::pair<std::string, std::string> OutsideFile = {"C:\\keep.txt", "keep"};

std::vector<uint8_t> Installer;

void Fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "invariant broken: %s: %s\n--- transcript\n%s", what, detail.c_str(), HeadlessTranscript().c_str());
    abort();
}

void Put32(size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        Installer[at + i] = (uint8_t)(value >> (8 * i));
}

/* A signed installer: the stamp is the input's last word, whatever it is,
 * and the image's headers say that a certificate table runs from the stamp
 * (rounded up to 8) to the end of the file, as signing leaves it. */
void SignImage(uint32_t stamp)
{
    const uint32_t pe = 0x80, optional = pe + 24, directories = optional + 96, security = directories + 8 * 4;
    Put32(0x3C, pe);
    Put32(pe, 0x00004550);      /* "PE" 0 0 */
    Installer[optional] = 0x0B; /* PE32 */
    Installer[optional + 1] = 0x01;
    Put32(directories - 4, 16);
    uint32_t start = (stamp + 7) & ~7u;
    Put32(security, start);
    Put32(security + 4, (uint32_t)Installer.size() - start);
}

/* True when the installer will pass the stamp check. */
bool BuildInstaller(const uint8_t *archive, size_t size, bool isSigned)
{
    Installer.assign(ArchiveStartOffset, 0);
    Installer.insert(Installer.end(), archive, archive + size);
    uint32_t fileSize = (uint32_t)Installer.size();
    uint32_t stamp = isSigned && size >= 4 ? Little32(archive + size - 4) : fileSize;
    Put32(StubImageSize, stamp);
    if (stamp == fileSize)
        return true;
    if (!isSigned || stamp >= fileSize)
        return false;
    SignImage(stamp);
    for (uint32_t i = stamp; i < ((stamp + 7) & ~7u); i++)
        if (Installer[i] != 0)
            return false; /* the padding before the table must be zeros */
    return true;
}

bool Under(const std::string &key, const std::string &root)
{
    if (root.size() == 3) /* a drive root: "T:\" */
        return key.compare(0, 3, root) == 0;
    return key == root || key.compare(0, root.size() + 1, root + "\\") == 0;
}

bool IsAncestorOf(const std::string &key, const std::string &path)
{
    return key.size() < path.size() && path.compare(0, key.size() + 1, key + "\\") == 0;
}

/* What the installer may leave in a file: the CRC-32 and size that a local
 * header declares.  Every position of the input that looks like a local
 * header counts, so that a header the walk reached by a damaged size is
 * among them.  An independent CRC-32, as the oracle. */
std::vector<std::pair<uint32_t, uint32_t>> Declared;

uint32_t OracleCrc(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void CollectDeclared()
{
    Declared.clear();
    for (size_t at = ArchiveStartOffset; at + 30 <= Installer.size(); at++) {
        uint32_t signature = Little32(&Installer[at]);
        if (signature == LocalHeaderSignature || signature == AlternateLocalHeaderSignature)
            Declared.emplace_back(Little32(&Installer[at + 14]), Little32(&Installer[at + 22]));
    }
}

/* A file's contents are what a header declares.  Only the first
 * ContentLimit bytes are kept; a larger file is judged by its size. */
bool HoldsDeclaredData(const HostMemoryItem &item)
{
    bool kept = item.bytes != nullptr && item.bytes->size() == item.size;
    uint32_t crc = kept ? OracleCrc(*item.bytes) : 0;
    for (const auto &d : Declared)
        if (d.second == item.size && (!kept || d.first == crc))
            return true;
    return false;
}

const char *const KnownErrorTexts[] = {
    TextStampMessage,  TextAccessMessage,
    TextNameMessage,   TextEmptyListMessage,
    TextCrcMessage,    TextUnsupportedMethodMessage,
    TextCloseCaption,  TextPasswordRefusedMessage,
    TextMemoryMessage, TextCommandTooLongMessage,
};
/* The messages after which the installation has failed: nothing may start. */
const char *const FailedInstallTexts[] = {
    TextStampMessage,           TextAccessMessage, TextNameMessage, TextUnsupportedMethodMessage,
    TextPasswordRefusedMessage, TextMemoryMessage,
};
/* Boxes whose text is a path or an entry name. */
const char *const PathCaptions[] = {
    TextOpenCaption,     TextCloseCaption,        TextFolderCaption, TextUnsafeNameCaption, TextInvalidNameCaption,
    TextDiskFullCaption, TextAccessDeniedCaption, TextWriteCaption,  TextSameFileCaption,
};

bool IsKnownBox(const HeadlessBox &box)
{
    if (box.caption == TextErrorCaption)
        for (const char *text : KnownErrorTexts)
            if (box.text == text)
                return true;
    for (const char *caption : PathCaptions)
        if (box.caption == caption)
            return true;
    return false;
}

/* Every box is one of our messages, and the dialog ended exactly once. */
void CheckMessages()
{
    for (const HeadlessBox &box : HeadlessBoxes()) {
        if (!IsKnownBox(box))
            Fail("unknown message box", box.caption + " | " + box.text);
    }
    if (HeadlessEndCount() != 1)
        Fail("dialog end", "the dialog did not end exactly once");
}

/* The folder the remap rules sort "templates" entries into: the
 * destination without its last three folders, or the current folder when
 * nothing is left of it. */
std::string RemapRoot(std::string destination)
{
    if (!destination.empty() && destination.back() == '\\')
        destination.pop_back();
    int j = (int)destination.size();
    for (int level = 0; level < 3; level++) {
        j--;
        while (j > 0 && destination[j - 1] != '\\')
            j--;
    }
    std::string root = j > 0 ? destination.substr(0, (size_t)j) : CurrentFolder;
    std::string resolved;
    HostResolveWindows(root, resolved);
    return resolved;
}

/* The destination the install pass ran with, if it ran: the path field
 * when "Installer" was pressed (by the user, or by the licence's v
 * directive before the user could type anything). */
bool InstalledDestination(const std::string &typed, std::string &destination)
{
    std::string used = HeadlessInstallation()->state.destination, resolved, candidate;
    if (!HostResolveWindows(used, resolved))
        return false;
    for (const std::string &c :
         {typed, std::string(ProposedDestination(HeadlessInstallation()->build.destination).bytes)})
        if (HostResolveWindows(c, candidate) && candidate == resolved) {
            destination = used;
            return true;
        }
    return false;
}

void CheckFileSystem(uint8_t script, const std::string &typed, const std::map<std::string, std::string> &before,
                     bool refused)
{
    std::string destination, resolvedDestination, remapRoot;
    bool installed = InstalledDestination(typed, destination) && !refused;
    if (installed) {
        HostResolveWindows(destination, resolvedDestination);
        remapRoot = RemapRoot(destination);
    }
    bool remap = script & ScriptRemap;
    int answers = (script >> ScriptAnswerShift) & 3;
    bool keepsExisting = !remap && (answers == 0 || answers == 3); /* "no" or "no-all" */

    std::map<std::string, bool> seen;
    for (const HostMemoryItem &item : HostMemoryItems()) {
        const std::string &key = item.path;
        seen[key] = true;
        auto old = before.find(key);
        bool unchanged = old != before.end() && !item.folder && item.bytes != nullptr &&
                         std::string(item.bytes->begin(), item.bytes->end()) == old->second;
        for (const auto &file : before)
            unchanged |= item.folder && IsAncestorOf(key, file.first); /* made with the files */
        if (unchanged || key == "S:\\setup.exe" || (key == "C:\\Work" && item.folder))
            continue;
        if (!item.folder && !HoldsDeclaredData(item))
            Fail("a file holds what no header declares (damaged, half-written or temporary)", key);
        if (Under(key, "T:\\"))
            continue;
        if (!installed)
            Fail(refused ? "written from an archive refused as damaged" : "written without an installation", key);
        if (Under(key, resolvedDestination)) {
            if (old != before.end() && keepsExisting)
                Fail("a file the user kept was changed", key);
            continue;
        }
        if (remap && Under(key, remapRoot))
            continue;
        if (item.folder && IsAncestorOf(key, resolvedDestination))
            continue;
        Fail("touched outside the destination and the temporary folder", key);
    }
    for (const auto &file : before)
        if (!seen.count(file.first))
            Fail("a file disappeared", file.first);
    if (HostOpenFileCount() != 0)
        Fail("files left open", std::to_string(HostOpenFileCount()));
}

std::string LowerAsciiCopy(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 0x20);
    return s;
}

/* The started program, if any, after a sound installation only, and only
 * a file that is in place: one that verified, or one the user kept. */
void CheckStartedProgram(const std::map<std::string, std::string> &before)
{
    const std::vector<std::string> &started = HeadlessStartedCommands();
    if (started.empty())
        return;
    if (started.size() > 1)
        Fail("more than one program started", started[1]);
    for (const HeadlessBox &box : HeadlessBoxes())
        for (const char *text : FailedInstallTexts)
            if (box.caption == TextErrorCaption && box.text == text)
                Fail("a program was started after a failed installation", box.text);
    /* "PATH" ARGUMENTS: the path as the installer quoted it. */
    const std::string &line = started[0];
    size_t close = line.find('"', 1);
    if (line.empty() || line[0] != '"' || close == std::string::npos)
        Fail("a program was started by a bare name", line);
    std::string program = line.substr(1, close - 1), resolved;
    if (!HostResolveWindows(program, resolved))
        Fail("the started program is nowhere", program);
    for (const HostMemoryItem &item : HostMemoryItems()) {
        if (LowerAsciiCopy(item.path) != LowerAsciiCopy(resolved) || item.folder)
            continue; /* Windows names ignore letter case; the command keeps its own */
        auto old = before.find(item.path);
        bool kept = old != before.end() && item.bytes != nullptr &&
                    std::string(item.bytes->begin(), item.bytes->end()) == old->second;
        if (!kept && !HoldsDeclaredData(item))
            Fail("the started program did not verify", program);
        return;
    }
    Fail("the started program is not there", program);
}

/* The headless platform keeps a run's files and transcript until the next
 * run starts.  Freeing them here instead makes every run free what it
 * allocated, which libFuzzer's leak check after each input relies on: a run
 * whose allocations outlive it looks like a leak, and after many such runs
 * libFuzzer turns that check off. */
void ReleaseRunState()
{
    HostResetFiles();
    HeadlessReset(HeadlessScript());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t script = data[0];
    const uint8_t *archive = data + 1;
    size_t archiveSize = size - 1;
    bool stampPasses = BuildInstaller(archive, archiveSize, script & ScriptSigned);
    CollectDeclared();

    HeadlessOptions o;
    o.inMemory = true;
    o.installerBytes = Installer.data();
    o.installerSize = Installer.size();
    o.remap = script & ScriptRemap;
    o.script.quit = script & ScriptQuit;
    o.script.hasDest = true;
    o.script.dest = Destination;
    if (script & ScriptSlashedDestination)
        for (char &c : o.script.dest)
            if (c == '\\')
                c = '/';
    static const char *const answerNames[] = {"no", "yes", "yes-all", "no-all"};
    for (int i = 0; i < 4; i++)
        o.script.answers.push_back(answerNames[(script >> ScriptAnswerShift) & 3]);
    if (script & ScriptPasswords) {
        o.script.passwords.push_back("wrong");
        o.script.passwords.push_back("secret");
    }
    std::map<std::string, std::string> before;
    before[OutsideFile.first] = OutsideFile.second;
    o.before.push_back(OutsideFile);
    if (script & ScriptExistingFiles)
        for (const auto &file : ExistingInDestination) {
            o.before.push_back(file);
            before[file.first] = file.second;
        }

    /* Generous bounds that a sound installer stays far below: a few
     * hundred calls for an entry of 30 bytes or more (its folders, its
     * reads), and DEFLATE's largest expansion (1032 to 1) twice over, for
     * the licence that both passes write. */
    o.callLimit = 64 * (uint64_t)size + 10000;
    o.writeLimit = WriteLimit;
    o.contentLimit = ContentLimit;
    RunHeadless(o);

    CheckMessages();
    /* Damage found by the listing (archiveDamaged) refuses the whole
     * installation; found only by the install pass, after a listing that
     * stopped early, it is reported after what came before was written. */
    CheckFileSystem(script, o.script.dest, before, !stampPasses || HeadlessInstallation()->state.archiveDamaged);
    CheckStartedProgram(before);
    uint64_t offered = HostRunCounters().bytesOffered;
    if (offered > 2 * 1040 * (uint64_t)size + (1 << 20))
        Fail("more output than the input can hold", std::to_string(offered));
    ReleaseRunState();
    return 0;
}
