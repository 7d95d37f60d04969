/* The memory file system that the sweeps and the fuzz target rely on must
 * behave like the real one: the same installers, run both ways, give the
 * same transcript and the same files and folders.  Where a case says what
 * C:\D must hold afterwards, both ways must hold exactly that. */
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "HostileInstallers.h"

namespace {

struct ParityCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> entries; /* name, data */
    std::vector<std::pair<std::string, std::string>> before;  /* Windows path under C:, contents */
    std::vector<std::string> answers;
    bool remap;
    std::map<std::string, std::string> afterwards; /* files under C:\D; empty: not checked */
};

std::string HostPathOf(const std::string &root, const std::string &windowsPath)
{
    std::string rest = windowsPath.substr(3);
    for (char &c : rest)
        if (c == '\\')
            c = '/';
    return root + "/" + windowsPath.substr(0, 1) + "/" + rest;
}

void ReadTree(const std::string &host, const std::string &windows, std::map<std::string, std::string> &files,
              std::set<std::string> &folders)
{
    DIR *dir = opendir(host.c_str());
    if (dir == nullptr)
        return;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string h = host + "/" + name;
        std::string w = windows + (windows.back() == '\\' ? "" : "\\") + name;
        struct stat st;
        lstat(h.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            folders.insert(w);
            ReadTree(h, w, files, folders);
        } else {
            std::ifstream in(h, std::ios::binary);
            files[w] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    closedir(dir);
}

MemoryRun RunOnRealFiles(const std::vector<uint8_t> &installer, const HeadlessOptions &script,
                         const std::vector<std::pair<std::string, std::string>> &before)
{
    char pattern[] = "/tmp/sfx-parity-XXXXXX";
    std::string root = mkdtemp(pattern);
    for (const char *folder : {"/C", "/C/Work", "/T", "/S"})
        mkdir((root + folder).c_str(), 0755);
    for (const auto &file : before) {
        std::string host = HostPathOf(root, file.first);
        for (size_t slash = root.size() + 3; (slash = host.find('/', slash + 1)) != std::string::npos;)
            mkdir(host.substr(0, slash).c_str(), 0755);
        std::ofstream(host, std::ios::binary) << file.second;
    }
    std::ofstream(root + "/S/setup.exe", std::ios::binary)
        .write((const char *)installer.data(), (std::streamsize)installer.size());
    HeadlessOptions o = script;
    o.installer = root + "/S/setup.exe";
    o.drive = root + "/C";
    o.temp = root + "/T";
    o.cwd = root + "/C/Work";
    RunHeadless(o);
    MemoryRun run;
    run.transcript = HeadlessTranscript();
    run.boxes = HeadlessBoxes();
    ReadTree(root + "/C", "C:\\", run.files, run.folders);
    ReadTree(root + "/T", "T:\\", run.files, run.folders);
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    return run;
}

TEST(MemoryFileSystem, AgreesWithRealFiles)
{
    const ParityCase cases[] = {
        {"licence, stored, deflated, encrypted, folders",
         {{"!!licence.txt", "a lanceur.exe\r\nLicence"},
          {"a.txt", "a"},
          {"docs/b.txt", std::string(3000, 'b')},
          {"vide/", ""},
          {"x\\y\\", ""},
          {"lanceur.exe", "MZ"}},
         {},
         {},
         false,
         {}},
        {"existing files, answers, a folder blocked by a file",
         {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}, {"blocked/d.txt", "d"}, {"e.txt", "e"}},
         {{"C:\\D\\a.txt", "old a"}, {"C:\\D\\b.txt", "old b"}, {"C:\\D\\c.txt", "old c"}, {"C:\\D\\blocked", "file"}},
         {"yes", "no-all"},
         false,
         {}},
        {"names Windows refuses or cannot open, and case",
         {{"../x.txt", "x"},
          {"star*.txt", "s"},
          {"q?.txt", "q"},
          {"A.txt", "upper"},
          {"a.txt", "lower"},
          {std::string(250, 'n'), "long"},
          {".. /y.txt", "y"},
          {"ok/./z.txt", "z"}},
         {},
         {},
         false,
         {}},
        {"remap",
         {{"web/templates/t.htm", "t"}, {"data/x.ozk", "o"}, {"lib/Lib3rd.dll", "l"}},
         {{"C:\\A\\B\\C\\D\\lib3rd.dll", "old"}},
         {},
         true,
         {}},
        /* NTFS finds a name whatever its case and keeps the spelling it was
         * made with: each entry below overwrites the file or fills the
         * folder that is there, none makes a second one beside it; and a
         * file the run made itself is found too, so the entry after it is
         * refused (both file systems tell it is the same file).  The
         * Windows-1252 pairs: É/é, À/à, Š/š, Ÿ/ÿ, Œ/œ; ß has no capital. */
        {"existing names found whatever their case",
         {{"VICTIM.TXT", "new v"},
          {"DOCS/Readme.TXT", "new r"},
          {"\xC9T\xC9/\xE0 LIRE.txt", "new e"},
          {"\x9A"
           "a.TXT",
           "new s"},
          {"\x9F.txt", "new y"},
          {"\x8C"
           "uvre/",
           ""},
          {"Ma\xDF.txt", "new sz"},
          {"made/Fresh.txt", "first"},
          {"MADE/FRESH.TXT", "second"}},
         {{"C:\\D\\victim.txt", "old v"},
          {"C:\\D\\docs\\readme.txt", "old r"},
          {"C:\\D\\\xE9t\xE9\\\xC0 lire.TXT", "old e"},
          {"C:\\D\\\x8A"
           "A.txt",
           "old s"},
          {"C:\\D\\\xFF.TXT", "old y"},
          {"C:\\D\\\x9C"
           "UVRE\\in.txt",
           "in"},
          {"C:\\D\\MASS.txt", "old ss"}},
         {"yes-all"},
         false,
         {{"victim.txt", "new v"},
          {"docs\\readme.txt", "new r"},
          {"\xE9t\xE9\\\xC0 lire.TXT", "new e"},
          {"\x8A"
           "A.txt",
           "new s"},
          {"\xFF.TXT", "new y"},
          {"\x9C"
           "UVRE\\in.txt",
           "in"},
          {"MASS.txt", "old ss"},
          {"Ma\xDF.txt", "new sz"},
          {"made\\Fresh.txt", "first"}}},
    };
    for (const ParityCase &c : cases) {
        std::vector<ArchiveEntry> entries;
        for (const auto &e : c.entries) {
            ArchiveEntry entry;
            entry.name = e.first;
            entry.data = e.second;
            entry.method = e.second.size() > 100 ? 8 : 0;
            entries.push_back(entry);
        }
        std::vector<uint8_t> installer = BuildInstaller(entries).bytes;
        HeadlessOptions o = InstallInto(c.remap ? "C:\\A\\B\\C\\D" : "C:\\D");
        o.remap = c.remap;
        o.script.answers.assign(c.answers.begin(), c.answers.end());
        /* The cases spell every name in Windows-1252, as the archive holds
         * them; the host keeps names in UTF-8, as the installer writes them. */
        std::vector<std::pair<std::string, std::string>> before;
        for (const auto &b : c.before)
            before.emplace_back(AnsiToUtf8(b.first), b.second);
        std::map<std::string, std::string> afterwards;
        for (const auto &a : c.afterwards)
            afterwards[AnsiToUtf8(a.first)] = a.second;
        MemoryRun real = RunOnRealFiles(installer, o, before);
        o.before = before;
        MemoryRun memory = RunInMemory(installer, o);
        memory.files.erase("S:\\setup.exe");
        memory.folders.erase("C:\\Work");
        real.folders.erase("C:\\Work");
        EXPECT_EQ(memory.transcript, real.transcript) << c.what;
        EXPECT_EQ(memory.files, real.files) << c.what;
        EXPECT_EQ(memory.folders, real.folders) << c.what;
        if (!afterwards.empty()) {
            EXPECT_EQ(FilesUnder(memory, "C:\\D"), afterwards) << c.what;
            EXPECT_EQ(FilesUnder(real, "C:\\D"), afterwards) << c.what;
        }
    }
}

} // namespace
