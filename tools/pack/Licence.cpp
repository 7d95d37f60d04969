/* Licence: conversion of the publisher's UTF-8 licence and the directive
 * line in front of it.
 *
 * Directive lines as the installer reads them (CR LF at the end, whose CR
 * it drops):  a=PROGRAM   v=PROGRAM (and install at once)   f=VALUE|PROGRAM
 * d...  (the line is hidden).  --hide-first-line puts the d in front of the
 * publisher's own first line, so that line is the one hidden. */
#include "Licence.h"

#include "../../stub/archive/SFXlic.h"
#include "../../stub/archive/SFXpass.h"
#include "Cp1252.h"
#include "HostFiles.h"
#include "Report.h"

const char LicenceEntryName[] = "!!licence.txt";
const char DestinationPlaceholder[] = "<destination>";
const char InstallerPlaceholder[] = "<installer>";

namespace {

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

std::string LicenceTextCp1252(const std::string &path)
{
    std::string utf8 = ReadTextFile(path);
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        utf8.erase(0, 3);
    Cp1252Result r = Utf8ToCp1252(utf8);
    std::string where = "the licence " + Quoted(path) + ", line " + std::to_string(LineNumberAt(utf8, r.offset));
    if (r.invalidUtf8)
        Refuse(where + ", is not valid UTF-8");
    if (!r.ok)
        Refuse(where + ", holds " + Quoted(Utf8Of(r.missing)) + " (" + CodePointLabel(r.missing) +
               "), which Windows-1252 cannot represent");
    size_t nul = r.bytes.find('\0');
    if (nul != std::string::npos)
        Refuse("the licence " + Quoted(path) + ", line " + std::to_string(LineNumberAt(utf8, nul)) +
               ", holds a NUL character, where the installer would stop showing it");
    return WithCrLf(r.bytes);
}

/* A directive value: Windows-1252, on one line. */
std::string DirectiveValue(const std::string &utf8, const char *option)
{
    Cp1252Result r = Utf8ToCp1252(utf8);
    if (r.invalidUtf8)
        Refuse(std::string(option) + " is not valid UTF-8");
    if (!r.ok)
        Refuse(std::string(option) + " holds " + Quoted(Utf8Of(r.missing)) + " (" + CodePointLabel(r.missing) +
               "), which Windows-1252 cannot represent");
    if (r.bytes.find_first_of("\r\n") != std::string::npos || r.bytes.find('\0') != std::string::npos)
        Refuse(std::string(option) + " must be a single line");
    return r.bytes;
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

/* The first byte of an entry's plain data, or -1 when it is not at hand
 * (empty, compressed or encrypted). */
int FirstByteOf(const PackEntry &e)
{
    if (e.source == EntrySource::Memory)
        return e.bytes.empty() ? -1 : e.bytes[0];
    std::string path = e.source == EntrySource::HostFile ? e.hostPath : e.zip.zipPath;
    uint64_t offset = e.source == EntrySource::HostFile ? 0 : e.zip.dataOffset;
    if (e.source == EntrySource::ZipEntry && (e.zip.method != 0 || (e.zip.flags & 1) || e.zip.packedSize == 0))
        return -1;
    std::string error;
    FILE *f = OpenHostFile(path, "rb", error);
    if (f == nullptr)
        return -1;
    uint8_t c;
    bool got = SeekHostFile(f, offset) && ReadHostFile(f, &c, 1) == 1;
    fclose(f);
    return got ? c : -1;
}

} // namespace

void CheckLicenceOptions(const LicenceOptions &o)
{
    bool directive = !o.program.empty() || o.autoInstall || o.hasAff || o.hideFirstLine;
    if (directive && o.file.empty())
        Refuse("--run, --auto-install, --aff and --hide-first-line need --licence: they are written into the "
               "licence's first line");
    if (o.autoInstall && o.program.empty())
        Refuse("--auto-install needs --run PROGRAM");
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
    std::string text = DirectiveLine(o) + LicenceTextCp1252(o.file);
    if (o.hideFirstLine && text.find('\n') == std::string::npos)
        Warn("the licence has a single line, which --hide-first-line hides: the installer shows no text");
    if (text.size() > LicenceShownLimit)
        Warn("the licence is " + std::to_string(text.size()) +
             " bytes in Windows-1252; the installer shows only its first " + std::to_string((int)LicenceShownLimit));
    PackEntry entry;
    entry.name = LicenceEntryName;
    entry.shownName = LicenceEntryName;
    entry.origin = "--licence " + Quoted(o.file);
    entry.isLicence = true;
    entry.source = EntrySource::Memory;
    entry.bytes.assign(text.begin(), text.end());
    entry.modified = (time_t)InspectPath(o.file).modified;
    return entry;
}

namespace {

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
            Note("--run: after installing, the installer will start the installed " + Quoted(e.shownName) +
                 " as: " + Escaped(Cp1252ToUtf8(std::string(line.bytes, line.length))));
        if (result == ProgramLineTooLong)
            Warn("--run: the command line that starts the installed " + Quoted(e.shownName) +
                 " is too long for the installer, even with short folders: it will start nothing");
        if (result != NotTheProgram)
            return withSwitches || result == ProgramLineTooLong;
    }
    Text program;
    const char *arguments;
    bool bare = PostInstallProgram(command, program, arguments);
    std::string shownProgram = Quoted(Cp1252ToUtf8(std::string(program.bytes, program.length)));
    if (!bare) {
        Warn("--run " + Quoted(o.program) + ": its program " + shownProgram +
             " is not a bare file name: the installer looks a program up only among the entries' file names and in "
             "the Windows system and Windows folders, so it will start nothing");
        return true;
    }
    Warn("no entry is named " + shownProgram +
         "; the installer will start it only if the Windows system folder or the Windows folder holds a program of "
         "that name, as: " +
         Escaped(Cp1252ToUtf8("\"<folder>\\" + std::string(program.bytes, program.length) + "\"" + arguments)));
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
            Warn("entry " + Quoted(e.shownName) + " (from " + e.origin +
                 ") looks like a licence to the installer, "
                 "which shows only the first one: " +
                 Quoted(licence->shownName));
            break;
        }
    }
    if (licence == nullptr || !o.file.empty())
        return;
    /* A licence taken from the inputs as it is should begin with its
     * directive line; otherwise the installer hides its first byte. */
    int first = FirstByteOf(*licence);
    if (first >= 0 && first != 'a' && first != 'v' && first != 'd' && first != 'f')
        Warn("entry " + Quoted(licence->shownName) + " (from " + licence->origin +
             ") will be shown as the licence "
             "without its first byte, since it has no directive line; give the text with --licence instead");
}
