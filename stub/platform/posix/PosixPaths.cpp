/* PosixPaths: Windows paths read as Windows reads them, over drive letters
 * mapped to host folders.
 *
 * A path is folded component by component ('\' and '/' both separate, "."
 * and ".." are folded, a component's trailing dots and spaces are dropped,
 * ".." never climbs above a drive's root), so that no path names anything
 * outside the folders the host mapped.  Names are UTF-8, kept so on the
 * host's disk, and compare as NTFS compares them: case-insensitively over
 * the letters NameCase.h knows. */
#include "PosixPaths.h"

#include <stdlib.h>
#include <string.h>

#include <map>

#include "../NameCase.h"

namespace {

struct PathState {
    std::map<char, std::string> drives;
    std::map<char, bool> readOnly;
    std::map<char, std::string> realFolders; /* realpath of each drive's folder, once */
    std::string currentFolder = "C:\\";
};

PathState Paths;

const size_t MaxPath = 260;

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

bool HasDrive(const std::string &p)
{
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

/* The folder a relative path starts from, as "\a\b" without the drive. */
std::string AnchoredRest(const std::string &p, char &drive)
{
    const std::string &cwd = Paths.currentFolder;
    if (HasDrive(p)) {
        drive = UpperAscii(p[0]);
        std::string rest = p.substr(2);
        if (!rest.empty() && rest[0] == '\\')
            return rest;
        /* drive-relative: from the current folder when it is on that drive */
        std::string base = (HasDrive(cwd) && UpperAscii(cwd[0]) == drive) ? cwd.substr(2) : "";
        return base + "\\" + rest;
    }
    drive = HasDrive(cwd) ? UpperAscii(cwd[0]) : 'C';
    return (!p.empty() && p[0] == '\\') ? p : cwd.substr(2) + "\\" + p;
}

/* Windows-style full path: drive letter and the folded components. */
bool FullWindowsPath(const std::string &input, WindowsPath &path)
{
    std::string p = input;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    if (p.compare(0, 2, "\\\\") == 0)
        return false; /* UNC: no server is reachable from the installer's view */
    std::string rest = AnchoredRest(p, path.drive);
    std::vector<std::string> &components = path.components;
    components.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string c = rest.substr(start, end - start);
        start = end + 1;
        if (c.empty() || c == ".")
            continue;
        /* ".. " and "..." are taken as ".." once their trailing dots and
         * spaces are gone: the more dangerous reading, which the
         * installer's own check assumes, so a host run shows it escaping. */
        if (c.compare(0, 2, "..") == 0 && c.find_first_not_of(". ") == std::string::npos) {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        /* Characters no Windows file name may hold: opening fails there, so
         * it fails here too instead of making a file Windows never would. */
        for (unsigned char ch : c)
            if (ch < 0x20 || strchr("<>\"|?*", ch) != nullptr)
                return false;
        while (!c.empty() && (c.back() == '.' || c.back() == ' '))
            c.pop_back();
        if (!c.empty())
            components.push_back(c);
    }
    return true;
}

} // namespace

bool ParseOnDrive(const std::string &windowsPath, WindowsPath &path)
{
    if (!FullWindowsPath(windowsPath, path) || Paths.drives.find(path.drive) == Paths.drives.end())
        return false;
    /* "C:\\", then the names with a '\\' between two: what the wide calls
     * hold, less their NUL, in MAX_PATH UTF-16 units. */
    size_t length = 3;
    for (size_t i = 0; i < path.components.size(); i++)
        length += Utf16Length(path.components[i].data(), (int)path.components[i].size()) + (i > 0 ? 1 : 0);
    return length < MaxPath;
}

std::string WindowsPathText(const WindowsPath &path)
{
    std::string text(1, path.drive);
    text += ':';
    for (const std::string &c : path.components)
        text += "\\" + c;
    if (path.components.empty())
        text += '\\';
    return text;
}

const std::string &DriveFolder(char drive)
{
    return Paths.drives[drive];
}

const std::string &DriveRealFolder(char drive)
{
    std::string &real = Paths.realFolders[drive];
    if (real.empty()) {
        char *found = realpath(Paths.drives[drive].c_str(), nullptr);
        if (found != nullptr)
            real = found;
        free(found);
    }
    return real;
}

bool IsReadOnlyDrive(char drive)
{
    return Paths.readOnly[drive];
}

std::string FoldedName(const std::string &name)
{
    std::string folded = name;
    UpperNameUtf8(folded.data(), (int)folded.size());
    return folded;
}

bool WildcardMatches(const std::string &pattern, const std::string &name)
{
    /* Backtracking to the last '*' is enough for two wildcards: the run
     * that star stands for only ever grows. */
    size_t p = 0, n = 0, star = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            p++;
            n++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

const std::string &CurrentFolderText()
{
    return Paths.currentFolder;
}

void SetCurrentFolderText(const std::string &windowsPath)
{
    Paths.currentFolder = windowsPath;
}

void MapDrive(char letter, const std::string &hostFolder, bool readOnly)
{
    Paths.drives[UpperAscii(letter)] = hostFolder;
    Paths.readOnly[UpperAscii(letter)] = readOnly;
    Paths.realFolders.erase(UpperAscii(letter));
}

void ResetPaths()
{
    Paths = PathState();
}
