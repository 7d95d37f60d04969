/* Traversal by combination: entry names built from the pieces that try to
 * leave a folder ("..", ".. ", "...", drives, streams, UNC prefixes, device
 * names, trailing dots and spaces, the words the remap rules look for),
 * joined by either separator, as files, folders and licences, each
 * installed alone in memory, with and without the remap rules.  Whatever the
 * name, nothing may appear outside the folders the rules allow, and a name
 * that is not installed must be reported.  The named cases live in
 * e2e/cases/paths.json and test_path.cpp; this finds the combinations they
 * do not list. */
#include <gtest/gtest.h>

#include "HostileInstallers.h"
#include "../stub/support/SFXtexts.h"

namespace {

const char *const Pieces[] = {"..",      ".. ",  "...",      ". .",       ".",     "a",
                              "a.",      "b ",   "CON",      "nul.txt",   "Com1",  "lpt1 .log",
                              "CONOUT$", "c:..", "x::$DATA", "templates", "x.ozk", "3rd"};
const char *const Prefixes[] = {"", "/", "\\", "\\\\srv\\share\\", "C:", "C:\\", "//"};
const char *const Tails[] = {"", "/f.txt", "\\", "/!!licence.txt"};
const char *const Refused = TextUnsafeNameCaption;
const char *const Invalid = TextInvalidNameCaption;

bool Under(const std::string &path, const std::string &folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "\\") == 0;
}

struct Region {
    const char *destination;
    std::vector<std::string> allowed; /* subtrees */
    bool remap;
};

/* Empty when the run kept to the region and reported what it refused. */
std::string Problem(const std::string &name, const MemoryRun &run, const Region &region)
{
    std::string unknown;
    if (!OnlyOwnMessages(run, unknown))
        return "a message that is not the installer's: " + unknown;
    auto allowed = [&](const std::string &path, bool folder) {
        if (path.compare(0, 3, "T:\\") == 0 || path == "S:\\setup.exe" || path == "C:\\Work")
            return true;
        for (const std::string &root : region.allowed)
            if (Under(path, root) || (folder && Under(root, path)))
                return true;
        return false;
    };
    for (const auto &file : run.files)
        if (!allowed(file.first, false))
            return "wrote " + file.first;
    for (const std::string &folder : run.folders)
        if (!allowed(folder, true))
            return "made the folder " + folder;
    for (const HeadlessBox &box : run.boxes)
        if ((box.caption == Refused || box.caption == Invalid) && box.text != name)
            return "refused under another name: " + box.text;
    bool made = false;
    for (const auto &file : run.files)
        made |= Under(file.first, region.allowed[0]) || (region.remap && Under(file.first, region.allowed[1]));
    bool folderEntry = name.back() == '/' || name.back() == '\\';
    if (!made && !folderEntry && run.boxes.empty())
        return "neither installed nor reported";
    return "";
}

TEST(Traversal, NoCombinationOfPiecesLeavesTheAllowedFolders)
{
    const Region regions[] = {
        {"C:\\D\\E", {"C:\\D\\E"}, false},
        {"C:\\A\\B\\C\\D", {"C:\\A\\B\\C\\D", "C:\\A"}, true},
    };
    std::vector<std::string> middles;
    for (const char *p : Pieces) {
        middles.push_back(p);
        for (const char *q : Pieces)
            for (const char *separator : {"/", "\\"})
                middles.push_back(std::string(p) + separator + q);
    }
    int runs = 0, failures = 0;
    for (const Region &region : regions)
        for (const char *prefix : Prefixes)
            for (const std::string &middle : middles)
                for (const char *tail : Tails) {
                    std::vector<ArchiveEntry> entries(1);
                    entries[0].name = prefix + middle + tail;
                    entries[0].data =
                        entries[0].name.back() == '/' || entries[0].name.back() == '\\' ? "" : "d ligne\r\ncontenu";
                    HeadlessOptions o = InstallInto(region.destination);
                    o.remap = region.remap;
                    MemoryRun run = RunInMemory(BuildInstaller(entries).bytes, o);
                    runs++;
                    std::string problem = Problem(entries[0].name, run, region);
                    if (!problem.empty() && ++failures <= 10)
                        ADD_FAILURE() << (region.remap ? "remap, " : "") << "name " << entries[0].name << ": "
                                      << problem << "\n"
                                      << run.transcript;
                }
    EXPECT_EQ(failures, 0) << "of " << runs << " names";
}

} // namespace
