/* EntryNames: name rules, checked on the UTF-8 name the installer will
 * see, and the stored bytes' length its buffer takes.
 *
 * Whether a name is safe is the installer's decision (IsSafeEntryName): the
 * packer asks it and only words the refusal.  On top of it the packer
 * refuses names that the installer would try to write but Windows cannot
 * create (control characters, < > " | ? *, an empty component), and names
 * that two entries would share on Windows. */
#include "EntryNames.h"

#include <algorithm>
#include <map>

#include "../../stub/platform/NameCase.h"
#include "../../stub/platform/TextCodes.h"
#include "../../stub/support/SFXpath.h"
#include "Cp1252.h"
#include "Report.h"

namespace {

Text TextOf(const std::string &bytes)
{
    return TextFromBytes(bytes.data(), (int)bytes.size());
}

bool IsDotsAndSpaces(const std::string &component)
{
    return component.find_first_not_of(". ") == std::string::npos;
}

std::string CharacterProblem(const std::string &name);

/* Why the installer refuses this component, in words; the verdict itself
 * was the installer's. */
std::string UnsafeComponentWords(const std::string &component)
{
    if (component.find(':') != std::string::npos)
        return "holds ':', which Windows reads as a drive or a stream name";
    std::string character = CharacterProblem(component);
    if (!character.empty())
        return character;
    if (IsDotsAndSpaces(component) && component.compare(0, 2, "..") == 0)
        return "holds the component " + Quoted(component) +
               ", which Windows reads as \"..\": it would leave the installation folder";
    char last = component.empty() ? 0 : component.back();
    if (last == '.' || last == ' ')
        return "holds the component " + Quoted(component) + ", which ends in a dot or a space that Windows would drop";
    return "holds the component " + Quoted(component) + ", a device name on Windows";
}

/* The installer's verdict on the whole name, worded by its first refused
 * component. */
std::string InstallerNameProblem(const std::string &name)
{
    if (IsSafeEntryName(SlashesToBackslashes(TextOf(name))))
        return "";
    if (name[0] == '/' || name[0] == '\\')
        return "is an absolute path";
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    while (true) {
        size_t slash = body.find('/', start);
        std::string component = body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!IsSafeEntryName(TextOf(component)))
            return UnsafeComponentWords(component);
        if (slash == std::string::npos)
            return "is refused by the installer";
        start = slash + 1;
    }
}

/* What Windows cannot create although the installer would try. */
std::string CharacterProblem(const std::string &name)
{
    for (unsigned char c : name) {
        if (c < 0x20)
            return "holds a control character";
        if (c == '\\')
            return "holds '\\', which Windows reads as a folder separator";
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return std::string("holds '") + (char)c + "', which Windows does not allow in a file name";
    }
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    if (body.find("//") != std::string::npos)
        return "holds an empty folder name (two '/' in a row)";
    /* "a/./b" installs as "a/b", out of sight of the check for two entries
     * with one name. */
    if (body == "." || body.compare(0, 2, "./") == 0 || body.find("/./") != std::string::npos ||
        (body.size() >= 2 && body.compare(body.size() - 2, 2, "/.") == 0))
        return "holds the component \".\", which Windows reads as the folder itself";
    return "";
}

/* The name with every letter in the capital the file system gives it
 * (NameCase.h), without a folder's final '/': two names the file system
 * takes for one have one key. */
std::string FoldedName(const std::string &name)
{
    std::string folded = name;
    UpperNameUtf8(folded.data(), (int)folded.size());
    if (!folded.empty() && folded.back() == '/')
        folded.pop_back();
    return folded;
}

std::string Described(const PackEntry &entry)
{
    return Quoted(entry.name) + " (from " + entry.origin + ")";
}

[[noreturn]] void RefuseName(const PackEntry &entry, const std::string &problem)
{
    Refuse("entry " + Quoted(entry.name) + " (from " + entry.origin + ") " + problem);
}

} // namespace

void SetEntryName(PackEntry &entry, const std::string &utf8)
{
    if (!IsValidUtf8(utf8))
        Refuse("the name " + Quoted(Cp1252ToUtf8(utf8)) + " (from " + entry.origin +
               ") is not valid UTF-8, so the installer could not tell its characters");
    /* Every ZIP tool reads an ASCII name alike; any other is stored as
     * UTF-8 under flag bit 11, the one mark that Python's zipfile, 7-Zip,
     * Info-ZIP and the installer all read (zipfile ignores the Unicode
     * path field beside a code-page name). */
    bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; });
    entry.name = utf8;
    entry.storedUtf8 = !ascii;
    entry.storedName = utf8;
}

std::string EntryNameProblem(const PackEntry &entry)
{
    const std::string &name = entry.name;
    if (name.empty() || name == "/")
        return "has an empty name";
    /* The installer's walk: a name stored in the code page fits its bytes,
     * one in UTF-8 its UTF-8 bytes and, decoded, its UTF-16 units. */
    size_t limit = entry.storedUtf8 ? Utf8NameLimit : NameBufferSize;
    if (entry.storedName.size() > limit)
        return "is " + std::to_string(entry.storedName.size()) + " bytes long in " +
               (entry.storedUtf8 ? "UTF-8" : "Windows-1252") +
               ", the form it is stored in; the installer takes at most " + std::to_string(limit);
    int units = Utf16Length(name.data(), (int)name.size());
    if (units > NameBufferSize)
        return "is " + std::to_string(units) +
               " characters long (UTF-16 units, as Windows counts them); the installer takes at most " +
               std::to_string((int)NameBufferSize);
    if (name.find('\0') != std::string::npos)
        return "holds a NUL byte";
    std::string problem = InstallerNameProblem(name);
    return problem.empty() ? CharacterProblem(name) : problem;
}

void CheckEntryNames(const std::vector<PackEntry> &entries)
{
    for (const PackEntry &entry : entries) {
        std::string problem = EntryNameProblem(entry);
        if (!problem.empty())
            RefuseName(entry, problem);
    }
}

void SortAndCheckDistinct(std::vector<PackEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PackEntry &a, const PackEntry &b) { return a.storedName < b.storedName; });
    /* Two inputs may both hold a folder; one entry for it is enough. */
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const PackEntry &a, const PackEntry &b) { return a.folder && b.folder && a.name == b.name; }),
        entries.end());
    std::map<std::string, const PackEntry *> files;
    std::map<std::string, const PackEntry *> folders; /* every folder an entry is or lies in */
    for (const PackEntry &entry : entries) {
        std::string folded = FoldedName(entry.name);
        if (entry.folder) {
            folders.emplace(folded, &entry);
        } else {
            auto same = files.find(folded);
            if (same != files.end()) {
                if (same->second->name == entry.name)
                    Refuse("two inputs give the entry " + Quoted(entry.name) + " (from " + same->second->origin +
                           " and from " + entry.origin + ")");
                Refuse("entries " + Described(*same->second) + " and " + Described(entry) +
                       " differ only in letter case, so they would be the same file on Windows");
            }
            files[folded] = &entry;
        }
        for (size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1))
            folders.emplace(folded.substr(0, slash), &entry);
    }
    for (const auto &file : files) {
        auto folder = folders.find(file.first);
        if (folder != folders.end())
            Refuse("entry " + Described(*file.second) + " is a file, but " + Described(*folder->second) +
                   " needs a folder of that name");
    }
}
