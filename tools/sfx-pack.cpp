/* sfx-pack: the publisher's tool that makes an installer from the stub's
 * image and a set of folders, files and ZIPs, and checks finished ones.
 *
 * This file only sequences the jobs; each lives in its own module under
 * tools/pack: gathering inputs, name rules, the licence, encryption, writing,
 * and the --list / --test look at an installer. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "pack/Encryption.h"
#include "pack/EntryNames.h"
#include "pack/InputFolder.h"
#include "pack/InputZip.h"
#include "pack/ListAndTest.h"
#include "pack/InstallerWriter.h"
#include "pack/Licence.h"
#include "pack/Options.h"
#include "pack/Progress.h"
#include "pack/Report.h"
#include "pack/ZipRecords.h"

static const char DefaultStub[] = "build/win32/stub.exe";

/* Beside the packer in the build tree (build/native/../win32), so the
 * default works from any folder. */
static std::string DefaultStubPath()
{
    struct stat st;
    if (stat(DefaultStub, &st) == 0)
        return DefaultStub;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string dir(self);
        dir = dir.substr(0, dir.find_last_of('/'));
        std::string beside = dir + "/../win32/stub.exe";
        if (stat(beside.c_str(), &st) == 0)
            return beside;
    }
    return DefaultStub;
}

static std::vector<uint8_t> ReadStubImage(const PackOptions &o)
{
    std::string path = o.hasStub ? o.stub : DefaultStubPath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Refuse("cannot read the stub image " + Quoted(path) + ": " + strerror(errno) +
               (o.hasStub ? "" : "; build it (scripts/build.sh) or give --stub IMAGE"));
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() != StubImageBytes)
        Refuse("the stub image " + Quoted(path) + " is " + std::to_string(image.size()) +
               " bytes; the installer's layout needs exactly 34816");
    return image;
}

static bool ReadSourceDateEpoch(time_t &epoch)
{
    const char *text = getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == 0)
        return false;
    char *end;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (*end != 0 || errno != 0 || value < 0)
        Refuse("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not " + Quoted(text));
    epoch = (time_t)value;
    return true;
}

static std::string RealPath(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return "";
    std::string r = real;
    free(real);
    return r;
}

/* An output inside an input folder would be packed into the next
 * installer made from that folder. */
static void CheckOutputOutsideInputs(const PackOptions &o)
{
    size_t slash = o.output.find_last_of('/');
    std::string outputFolder = RealPath(slash == std::string::npos ? "." : o.output.substr(0, slash + 1));
    std::string output = outputFolder + "/" + o.output.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const std::string &input : o.inputs) {
        std::string real = RealPath(input);
        if (real.empty())
            continue;
        if (real == output)
            Refuse("the output " + Quoted(o.output) + " is also an input");
        struct stat st;
        if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (outputFolder == real || outputFolder.compare(0, real.size() + 1, real + "/") == 0))
            Refuse("the output " + Quoted(o.output) + " lies inside the input folder " + Quoted(input) +
                   ", so the next installer made from it would hold this one; write it elsewhere");
    }
}

static std::vector<PackEntry> CollectInputs(const PackOptions &o)
{
    std::vector<PackEntry> entries;
    for (const std::string &input : o.inputs) {
        struct stat st;
        if (stat(input.c_str(), &st) != 0)
            Refuse("cannot read " + Quoted(input) + ": " + strerror(errno));
        if (S_ISDIR(st.st_mode))
            CollectFolder(input, entries);
        else if (IsZipInputName(input))
            CollectZip(input, entries);
        else
            CollectFile(input, entries);
    }
    return entries;
}

static int Pack(const PackOptions &o)
{
    CheckLicenceOptions(o.licence);
    WriterSettings settings;
    settings.output = o.output;
    settings.store = o.store;
    settings.adjustOffsets = o.adjustOffsets;
    if (o.hasPassword) {
        settings.encrypt = true;
        settings.password =
            PasswordForInstaller(o.passwordFile.empty() ? o.password : PasswordFromFile(o.passwordFile));
    }
    settings.image = ReadStubImage(o);
    settings.hasEpoch = ReadSourceDateEpoch(settings.epoch);
    CheckOutputOutsideInputs(o);

    std::vector<PackEntry> entries = CollectInputs(o);
    if (!o.licence.file.empty())
        entries.push_back(LicenceEntry(o.licence));
    if (entries.empty())
        Refuse("nothing to pack: the inputs hold no files or folders");
    if (entries.size() > 0xFFFF)
        Refuse("the inputs hold " + std::to_string(entries.size()) +
               " entries; an installer holds at most 65535 (more needs Zip64)");
    CheckEntryNames(entries);
    SortAndCheckDistinct(entries);
    std::stable_partition(entries.begin(), entries.end(), [](const PackEntry &e) { return e.isLicence; });
    MarkLicenceEntry(o.licence, entries);
    CheckRunTarget(o.licence, entries);

    WriterResult result = WriteInstaller(settings, entries);
    if (!o.quiet)
        Note(o.output + ": " + std::to_string(result.entries) + " entries, " + std::to_string(result.installerBytes) +
             " bytes" + (settings.encrypt ? ", encrypted" : ""));
    return 0;
}

static int Run(const PackOptions &o)
{
    switch (o.mode) {
    case PackMode::Help: fputs(UsageText, stdout); return 0;
    case PackMode::List: return ListInstaller(o.installer);
    case PackMode::Test: {
        std::string password;
        if (o.hasPassword)
            password = PasswordForInstaller(o.passwordFile.empty() ? o.password : PasswordFromFile(o.passwordFile));
        return TestInstaller(o.installer, o.hasPassword, password);
    }
    case PackMode::Pack: break;
    }
    return Pack(o);
}

int main(int argc, char **argv)
{
    PackOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    SetQuiet(options.quiet);
    try {
        return Run(options);
    } catch (const Refusal &refusal) {
        ProgressFinish();
        DiscardPartialOutput();
        fprintf(stderr, "sfx-pack: %s\n", refusal.what());
        return 1;
    } catch (const std::bad_alloc &) {
        ProgressFinish();
        DiscardPartialOutput();
        fprintf(stderr, "sfx-pack: out of memory\n");
        return 1;
    }
}
