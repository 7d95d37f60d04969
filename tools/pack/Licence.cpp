/* Licence: the publisher's UTF-8 licence and the directive line in front
 * of it, stored in Windows-1252 when the code page holds every character
 * (as licences always were), else as UTF-8 behind a byte-order mark, which
 * is how the installer tells the two apart.
 *
 * Directive lines as the installer reads them (CR LF at the end, whose CR
 * it drops):  a=PROGRAM   v=PROGRAM (and install at once)   f=VALUE|PROGRAM
 * d...  (the line is hidden).  --hide-first-line puts the d in front of the
 * publisher's own first line, so that line is the one hidden. */
#include "Licence.h"

#include <string.h>

#include "../../stub/archive/SFXlic.h"
#include "../../stub/archive/SFXpass.h"
#include "Cp1252.h"
#include "EntryNames.h"
#include "HostFiles.h"
#include "Report.h"

const char LicenceEntryName[] = "!!licence.txt";
const char DestinationPlaceholder[] = "<destination>";
const char InstallerPlaceholder[] = "<installer>";

namespace {

const char Utf8Bom[] = "\xEF\xBB\xBF";

/* The installer shows the first 20,000 bytes; a licence far larger than
 * that is a wrong file, and is not read into memory. */
const uint64_t LargestLicence = 1u << 20;

std::string ReadTextFile(const std::string &path)
{
    HostInfo info = InspectPath(path);
    if (info.kind == HostKind::Folder)
        Refuse("the licence " + Quoted(path) + " is a folder, not a file");
    if (info.kind == HostKind::File && info.size > LargestLicence)
        Refuse("the licence " + Quoted(path) + " is too large: " + std::to_string(info.size) +
               " bytes, where the installer shows " + std::to_string((int)LicenceShownLimit) + " at most");
    std::string error = info.error;
    FILE *f = info.kind == HostKind::File ? OpenHostFile(path, "rb", error) : nullptr;
    if (f == nullptr)
        Refuse("cannot read the licence " + Quoted(path) + ": " + (error.empty() ? "not a file" : error));
    std::string text((size_t)info.size, '\0');
    text.resize(ReadHostFile(f, &text[0], text.size()));
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        Refuse("cannot read the licence " + Quoted(path) + ": read error");
    return text;
}

size_t LineNumberAt(const std::string &text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++)
        if (text[i] == '\n')
            line++;
    return line;
}

std::string WithCrLf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                i++;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

/* The licence's text, UTF-8 without a byte-order mark (the mark is the
 * packer's to write), with CR LF line ends. */
std::string LicenceText(const std::string &path)
{
    std::string utf8 = ReadTextFile(path);
    if (utf8.compare(0, 3, Utf8Bom) == 0)
        utf8.erase(0, 3);
    size_t bad = 0;
    if (!IsValidUtf8(utf8, &bad))
        Refuse("the licence " + Quoted(path) + ", line " + std::to_string(LineNumberAt(utf8, bad)) +
               ", is not valid UTF-8");
    size_t nul = utf8.find('\0');
    if (nul != std::string::npos)
        Refuse("the licence " + Quoted(path) + ", line " + std::to_string(LineNumberAt(utf8, nul)) +
               ", holds a NUL character, where the installer would stop showing it");
    return WithCrLf(utf8);
}

/* A directive value: UTF-8, on one line. */
std::string DirectiveValue(const std::string &utf8, const char *option)
{
    if (!IsValidUtf8(utf8))
        Refuse(std::string(option) + " is not valid UTF-8");
    if (utf8.find_first_of("\r\n") != std::string::npos || utf8.find('\0') != std::string::npos)
        Refuse(std::string(option) + " must be a single line");
    return utf8;
}

std::string DirectiveLine(const LicenceOptions &o)
{
    if (o.program.empty())
        return o.hideFirstLine ? "d" : "d\r\n";
    std::string program = DirectiveValue(o.program, "--run");
    if (o.hasAff)
        return "f=" + DirectiveValue(o.aff, "--aff") + "|" + program + "\r\n";
    return std::string(o.autoInstall ? "v=" : "a=") + program + "\r\n";
}

Text TextOf(const std::string &bytes)
{
    return TextFromBytes(bytes.data(), (int)bytes.size());
}

/* The byte the installer reads as the directive letter of an entry's plain
 * data: its first, or the one after a UTF-8 byte-order mark; -1 when it is
 * not at hand (empty, compressed or encrypted). */
int DirectiveByteOf(const PackEntry &e)
{
    uint8_t start[4];
    size_t got = 0;
    if (e.source == EntrySource::Memory) {
        got = e.bytes.size() < sizeof start ? e.bytes.size() : sizeof start;
        if (got > 0)
            memcpy(start, e.bytes.data(), got);
    } else {
        std::string path = e.source == EntrySource::HostFile ? e.hostPath : e.zip.zipPath;
        uint64_t offset = e.source == EntrySource::HostFile ? 0 : e.zip.dataOffset;
        if (e.source == EntrySource::ZipEntry && (e.zip.method != 0 || (e.zip.flags & 1)))
            return -1;
        size_t want =
            e.source == EntrySource::ZipEntry && e.zip.packedSize < sizeof start ? e.zip.packedSize : sizeof start;
        std::string error;
        FILE *f = OpenHostFile(path, "rb", error);
        if (f == nullptr)
            return -1;
        got = SeekHostFile(f, offset) ? ReadHostFile(f, start, want) : 0;
        fclose(f);
    }
    size_t at = got >= 3 && memcmp(start, Utf8Bom, 3) == 0 ? 3 : 0;
    return at < got ? start[at] : -1;
}

} // namespace

void CheckLicenceOptions(const LicenceOptions &o)
{
    bool directive = !o.program.empty() || o.autoInstall || o.hasAff || o.hideFirstLine || o.runAnyway;
    if (directive && o.file.empty())
        Refuse("--run, --auto-install, --aff and --hide-first-line need --licence: they are written into the "
               "licence's first line");
    if (o.autoInstall && o.program.empty())
        Refuse("--auto-install needs --run PROGRAM");
    if (o.runAnyway && o.program.empty())
        Refuse("--run-anyway needs --run PROGRAM");
    if (o.hasAff && o.program.empty())
        Refuse("--aff needs --run PROGRAM: the value is passed to that program");
    if (o.hasAff && o.autoInstall)
        Refuse("--aff and --auto-install cannot be combined: the installer reads one directive, and the one "
               "that carries a value does not start the installation by itself");
    if (o.hideFirstLine && !o.program.empty())
        Refuse("--hide-first-line cannot be combined with --run: the licence's first line then carries the "
               "program, and it is hidden anyway");
    if (o.hasAff && DirectiveValue(o.aff, "--aff").find('|') != std::string::npos)
        Refuse("--aff cannot hold '|': the installer ends the value at the first '|'");
    if (!o.program.empty())
        DirectiveValue(o.program, "--run");
}

PackEntry LicenceEntry(const LicenceOptions &o)
{
    std::string utf8 = DirectiveLine(o) + LicenceText(o.file);
    if (o.hideFirstLine && utf8.find('\n') == std::string::npos)
        Warn("the licence has a single line, which --hide-first-line hides: the installer shows no text");
    Cp1252Result cp1252 = Utf8ToCp1252(utf8);
    std::string text = cp1252.ok ? cp1252.bytes : Utf8Bom + utf8;
    if (text.size() > LicenceShownLimit)
        Warn("the licence is " + std::to_string(text.size()) + " bytes in " + (cp1252.ok ? "Windows-1252" : "UTF-8") +
             ", the form it is stored in; the installer shows only its first " +
             std::to_string((int)LicenceShownLimit));
    PackEntry entry;
    entry.origin = "--licence " + Quoted(o.file);
    SetEntryName(entry, LicenceEntryName);
    entry.isLicence = true;
    entry.source = EntrySource::Memory;
    entry.bytes.assign(text.begin(), text.end());
    entry.modified = (time_t)InspectPath(o.file).modified;
    return entry;
}

namespace {

/* A command that will start nothing is a publisher's mistake, refused,
 * unless --run-anyway says it is meant. */
void NothingWillStart(const LicenceOptions &o, const std::string &why)
{
    if (!o.runAnyway)
        Refuse(why + "; give --run-anyway if that is meant");
    Warn(why);
}

/* Says what the installer will start; true when it will start an entry
 * with its own switches (or nothing, for a line too long). */
bool TellRunTarget(const LicenceOptions &o, const std::vector<PackEntry> &entries)
{
    /* Told from the installer's own reading of the command, entry by entry
     * in archive order as the install pass meets them, and its own line
     * built over placeholders for the destination and the installer. */
    Text command = TextOf(DirectiveValue(o.program, "--run"));
    Text aff = TextOf(o.hasAff ? DirectiveValue(o.aff, "--aff") : std::string());
    for (const PackEntry &e : entries) {
        if (e.folder)
            continue;
        std::string target = std::string(DestinationPlaceholder) + "\\" + e.name;
        for (char &c : target)
            c = c == '/' ? '\\' : c;
        Text line = command, program;
        const char *arguments;
        bool withSwitches = MatchPostInstallProgram(command, TextOf(target), program, arguments) == MatchWholeName;
        ResolveResult result = ResolvePostInstallCommand(line, aff, TextOf(target));
        if (result == ProgramResolved)
            Note("--run: after installing, the installer will start the installed " + Quoted(e.name) +
                 " as: " + Escaped(std::string(line.bytes, line.length)));
        if (result == ProgramLineTooLong)
            NothingWillStart(o, "--run: the command line that starts the installed " + Quoted(e.name) +
                                    " is too long for the installer, even with short folders: it will start nothing");
        if (result != NotTheProgram)
            return withSwitches || result == ProgramLineTooLong;
    }
    Text program;
    const char *arguments;
    bool bare = PostInstallProgram(command, program, arguments);
    std::string shownProgram = Quoted(std::string(program.bytes, program.length));
    if (!bare) {
        NothingWillStart(o, "--run " + Quoted(o.program) + ": its program " + shownProgram +
                                " is not a bare file name: the installer looks a program up only among the entries' "
                                "file names and in the Windows system and Windows folders, so it will start nothing");
        return true;
    }
    Warn("no entry is named " + shownProgram +
         "; the installer will start it only if the Windows system folder or the Windows folder holds a program of "
         "that name, as: " +
         Escaped("\"<folder>\\" + std::string(program.bytes, program.length) + "\"" + arguments));
    return false;
}

} // namespace

void CheckRunTarget(const LicenceOptions &o, const std::vector<PackEntry> &entries)
{
    if (!o.program.empty() && !TellRunTarget(o, entries) && o.hasAff)
        Warn("--aff " + Quoted(o.aff) +
             " will not be passed: the installer adds /AFF= only when --run is exactly an entry's file name");
}

void MarkLicenceEntry(const LicenceOptions &o, std::vector<PackEntry> &entries)
{
    PackEntry *licence = nullptr;
    for (PackEntry &e : entries) {
        if (e.folder || !IsLicenseName(TextOf(e.name)))
            continue;
        if (licence == nullptr) {
            licence = &e;
            e.isLicence = true;
        } else {
            Warn("entry " + Quoted(e.name) + " (from " + e.origin +
                 ") looks like a licence to the installer, "
                 "which shows only the first one: " +
                 Quoted(licence->name));
            break;
        }
    }
    if (licence == nullptr || !o.file.empty())
        return;
    /* A licence taken from the inputs as it is should begin with its
     * directive line (behind a byte-order mark, if it has one); otherwise
     * the installer hides its first character. */
    int first = DirectiveByteOf(*licence);
    if (first >= 0 && first != 'a' && first != 'v' && first != 'd' && first != 'f')
        Warn("entry " + Quoted(licence->name) + " (from " + licence->origin +
             ") will be shown as the licence "
             "without its first byte, since it has no directive line; give the text with --licence instead");
}
