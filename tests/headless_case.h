/* headless_case: one installation of a fixture through the headless
 * platform, in folders of its own, and the checks the cases share. */
#ifndef HEADLESS_CASE_H
#define HEADLESS_CASE_H

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../stub/frontends/headless/HeadlessRun.h"

namespace fs = std::filesystem;

inline std::string FixturePath(const std::string &name)
{
    return std::string(CRYPT_FIXTURES) + "/" + name;
}

inline std::string ReadHostFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/* The cases' folders stay for the checks after each run and are removed
 * when the test program ends, so none is left in the temporary folder. */
struct ScratchFolders {
    std::vector<fs::path> made;
    ~ScratchFolders()
    {
        for (const fs::path &folder : made) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

inline fs::path NewScratchFolder()
{
    static ScratchFolders folders;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/crypt-case-XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    if (made == nullptr)
        return fs::path();
    folders.made.push_back(made);
    return fs::path(made);
}

/* Relative path -> bytes of every file below root. */
inline std::vector<std::pair<std::string, std::string>> TreeOf(const fs::path &root)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (!fs::exists(root))
        return files;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), root).string(), ReadHostFile(e.path()));
    std::sort(files.begin(), files.end());
    return files;
}

inline int CountLines(const std::string &transcript, const std::string &line)
{
    int n = 0;
    size_t at = 0;
    std::string needle = line + "\n";
    while ((at = transcript.find(needle, at)) != std::string::npos) {
        if (at == 0 || transcript[at - 1] == '\n')
            n++;
        at += needle.size();
    }
    return n;
}

struct CaseRun {
    fs::path drive; /* the host folder standing for C: */
    fs::path temp;  /* the temporary folder */
    std::string transcript;
};

/* Installs fixture with the typed passwords; dest empty: the proposal stays. */
inline CaseRun InstallFixture(const std::string &fixture, const std::vector<std::string> &passwords,
                              const std::string &dest = "C:\\out", bool quit = false)
{
    CaseRun run;
    fs::path root = NewScratchFolder();
    run.drive = root / "C";
    run.temp = root / "T";
    fs::create_directories(run.drive);
    fs::create_directories(run.temp);
    HeadlessOptions o;
    o.installer = FixturePath(fixture);
    o.drive = run.drive.string();
    o.temp = run.temp.string();
    o.cwd = (root / "W").string();
    fs::create_directories(o.cwd);
    o.script.quit = quit;
    o.script.hasDest = !dest.empty();
    o.script.dest = dest;
    for (const std::string &p : passwords)
        o.script.passwords.push_back(p);
    RunHeadless(o);
    run.transcript = HeadlessTranscript();
    return run;
}

#endif
