/* sfx-pack: the publisher's tool that makes an installer from the stub's
 * image and a set of folders, files and ZIPs, and checks finished ones.
 *
 * This file only sequences the jobs; each lives in its own module under
 * tools/pack: gathering inputs, name rules, the licence, encryption, writing,
 * and the --list / --test look at an installer. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#ifdef _WIN32
#include <windows.h>
#endif

#include "pack/EmbeddedStub.h"
#include "pack/Encryption.h"
#include "pack/EntryNames.h"
#include "pack/HostFiles.h"
#include "pack/InputFolder.h"
#include "pack/InputZip.h"
#include "pack/InstallerWriter.h"
#include "pack/Languages.h"
#include "pack/ListAndTest.h"
#include "pack/Licence.h"
#include "pack/Options.h"
#include "pack/OutputFile.h"
#include "pack/PeChecksum.h"
#include "pack/Progress.h"
#include "pack/Publisher.h"
#include "pack/Report.h"
#include "pack/ZipRecords.h"

/* A file the packer reads, with what it is to the publisher, so that the
 * output can be compared with each by identity. */
struct InputFile {
    FileIdentity id;
    std::string what;
};

/* The image built into the packer, or the one --stub names. */
static std::vector<uint8_t> ReadStubImage(const PackOptions &o, std::vector<InputFile> &inputs)
{
    if (!o.hasStub) {
        if (EmbeddedStubSize != StubImageSize)
            Refuse("this sfx-pack was built without a stub image (build/win32/stub.exe was missing when it was "
                   "built); give --stub IMAGE");
        return std::vector<uint8_t>(EmbeddedStub, EmbeddedStub + EmbeddedStubSize);
    }
    const std::string &path = o.stub;
    HostInfo info = InspectPath(path);
    if (info.kind == HostKind::Folder)
        Refuse("the stub image " + Quoted(path) + " is a folder, not a file");
    if (info.kind == HostKind::Missing)
        Refuse("cannot read the stub image " + Quoted(path) + ": " + info.error);
    if (info.kind != HostKind::File || info.size != StubImageSize)
        Refuse("the stub image " + Quoted(path) + " is " + std::to_string(info.size) +
               " bytes; the installer's layout needs exactly " + std::to_string(StubImageSize));
    inputs.push_back({info.id, "the stub image " + Quoted(path)});
    std::string error;
    FILE *f = OpenHostFile(path, "rb", error);
    if (f == nullptr)
        Refuse("cannot read the stub image " + Quoted(path) + ": " + error);
    std::vector<uint8_t> image(StubImageSize);
    size_t got = ReadHostFile(f, image.data(), image.size());
    fclose(f);
    if (got != image.size())
        Refuse("cannot read the stub image " + Quoted(path) + ": it became shorter while being read");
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

/* A named input file or folder, remembered by identity. */
static void NoteInput(std::vector<InputFile> &inputs, const std::string &path, const std::string &what)
{
    HostInfo info = InspectPath(path);
    if (info.kind != HostKind::Missing)
        inputs.push_back({info.id, what + " " + Quoted(path)});
}

/* The output must be a regular file or nothing: the installer is renamed
 * over it, and a device node, a FIFO or a socket replaced by a file breaks
 * whatever uses it (as root, "-o /dev/null" would replace the system's);
 * a link that leads nowhere, or to such a thing, is refused alike.  Looked
 * at before any input is read, and never opened. */
static OutputPlace CheckOutputPlace(const std::string &output)
{
    OutputPlace place = InspectOutputPath(output);
    if (place.kind == OutputKind::Folder)
        Refuse("the output " + Quoted(output) + " is a folder; give the installer's file name");
    if (place.kind == OutputKind::NotAFile)
        Refuse("the output " + Quoted(output) + " is " + place.what +
               "; the packer replaces only a regular file: remove it or give another name");
    return place;
}

/* The output must be none of the files the packer reads (compared by
 * identity, so another name, a link or a hard link of an input is caught),
 * and must not lie in an input folder, where the next installer made from
 * that folder would hold this one (for a link, where the file it leads to
 * lies). */
static void CheckOutputIsNoInput(const std::string &output, const OutputPlace &place,
                                 const std::vector<InputFile> &inputs, const std::vector<PackEntry> &entries,
                                 const std::vector<InputFile> &folders)
{
    HostInfo out = InspectPath(place.path);
    if (out.kind == HostKind::Folder)
        Refuse("the output " + Quoted(output) + " is a folder; give the installer's file name");
    if (out.kind != HostKind::Missing) {
        for (const InputFile &input : inputs)
            if (SameFile(out.id, input.id))
                Refuse("the output " + Quoted(output) + " is " + input.what + "; write the installer elsewhere");
        for (const PackEntry &e : entries)
            if (e.source == EntrySource::HostFile && SameFile(out.id, e.hostId))
                Refuse("the output " + Quoted(output) + " is the input file " + Quoted(e.hostPath) + " (from " +
                       e.origin + "); write the installer elsewhere");
    }
    std::string folderPath = FolderOfPath(place.path);
    HostInfo folder = InspectPath(folderPath);
    if (folder.kind == HostKind::Missing)
        Refuse("cannot write " + Quoted(output) + ": its folder " + Quoted(folderPath) + ": " + folder.error);
    if (folder.kind != HostKind::Folder)
        Refuse("cannot write " + Quoted(output) + ": " + Quoted(folderPath) + " is not a folder");
    for (const InputFile &f : folders)
        if (SameFile(folder.id, f.id))
            Refuse("the output " + Quoted(output) + " lies inside the input folder " + f.what +
                   ", so the next installer made from it would hold this one; write it elsewhere");
}

static std::vector<PackEntry> CollectInputs(const PackOptions &o, std::vector<InputFile> &inputs,
                                            std::vector<InputFile> &folders)
{
    std::vector<PackEntry> entries;
    for (const std::string &input : o.inputs) {
        HostInfo info = InspectPath(input);
        if (info.kind == HostKind::Missing)
            Refuse("cannot read " + Quoted(input) + ": " + info.error);
        if (info.kind == HostKind::Folder) {
            std::vector<FileIdentity> under;
            CollectFolder(input, entries, under);
            for (const FileIdentity &id : under)
                folders.push_back({id, Quoted(input)});
        } else if (IsZipInputName(input)) {
            inputs.push_back({info.id, "the input ZIP " + Quoted(input)});
            CollectZip(input, entries);
        } else {
            CollectFile(input, entries);
        }
    }
    return entries;
}

static int Pack(const PackOptions &o)
{
    std::vector<InputFile> inputs;
    std::vector<InputFile> folders;
    OutputPlace outputPlace = CheckOutputPlace(o.output);
    CheckLicenceOptions(o.licence);
    CheckPublisherOptions(o.publisher);
    if (!o.licence.file.empty())
        NoteInput(inputs, o.licence.file, "the licence");
    if (!o.passwordFile.empty())
        NoteInput(inputs, o.passwordFile, "the password file");
    WriterSettings settings;
    settings.output = o.output;
    settings.target = outputPlace.path;
    settings.store = o.store;
    if (o.hasPassword) {
        settings.encrypt = true;
        settings.password =
            o.passwordFile.empty() ? PasswordForInstaller(o.password) : PasswordFromFile(o.passwordFile);
    }
    settings.image = ReadStubImage(o, inputs);
    if (IsPublisherBuild(o.publisher))
        settings.image = PublisherImage(settings.image, o.publisher, LastComponent(o.output));
    /* The image ships as the installer's head: its checksum must be its
     * own, also for an image given with --stub (a no-op on the built-in
     * one, whose build set it). */
    SetPeChecksum(settings.image);
    settings.archiveStart = (uint32_t)settings.image.size() + 8;
    settings.hasEpoch = ReadSourceDateEpoch(settings.epoch);

    std::vector<PackEntry> entries = CollectInputs(o, inputs, folders);
    CheckOutputIsNoInput(o.output, outputPlace, inputs, entries, folders);
    if (!o.licence.file.empty())
        entries.push_back(LicenceEntry(o.licence));
    if (entries.empty())
        Refuse("nothing to pack: the inputs hold no files or folders");
    CheckEntryNames(entries);
    SortAndCheckDistinct(entries);
    std::stable_partition(entries.begin(), entries.end(), [](const PackEntry &e) { return e.isLicence; });
    MarkLicenceEntry(o.licence, entries);
    CheckRunTarget(o.licence, entries);

    WriterResult result = WriteInstaller(settings, entries);
    if (!o.quiet)
        Note(o.output + ": " + std::to_string(result.entries) + (result.entries == 1 ? " entry, " : " entries, ") +
             std::to_string(result.installerBytes) + " bytes" + (settings.encrypt ? ", encrypted" : ""));
    return 0;
}

static int Run(const PackOptions &o)
{
    switch (o.mode) {
    case PackMode::Help: PrintUsage(); return 0;
    case PackMode::PrintTexts: WriteHostText(stdout, TextsFileOf(BuiltInLanguage(o.printedLanguage))); return 0;
    case PackMode::Version: PrintVersion(); return 0;
    case PackMode::List: return ListInstaller(o.installer);
    case PackMode::Test: {
        std::string password;
        if (o.hasPassword)
            password = o.passwordFile.empty() ? PasswordForInstaller(o.password) : PasswordFromFile(o.passwordFile);
        return TestInstaller(o.installer, o.hasPassword, password);
    }
    case PackMode::Pack: break;
    }
    return Pack(o);
}

static int Main(int argc, char **argv)
{
    PackOptions options;
    try {
        if (!ParseOptions(argc, argv, options))
            return 2;
        SetQuiet(options.quiet);
        return Run(options);
    } catch (const Refusal &refusal) {
        ProgressFinish();
        DiscardPartialOutput();
        WriteHostText(stderr, std::string("sfx-pack: ") + refusal.what() + "\n");
    } catch (const std::bad_alloc &) {
        ProgressFinish();
        DiscardPartialOutput();
        fprintf(stderr, "sfx-pack: out of memory\n");
    } catch (const std::exception &e) {
        ProgressFinish();
        DiscardPartialOutput();
        WriteHostText(stderr, "sfx-pack: " + Escaped(e.what()) + "\n");
    } catch (...) {
        ProgressFinish();
        DiscardPartialOutput();
        fprintf(stderr, "sfx-pack: an unexpected error stopped the packer\n");
    }
    return 1;
}

#ifdef _WIN32
/* Windows hands the command line as UTF-16; the packer works in UTF-8, and
 * writes to a console in UTF-16 (WriteHostText), leaving the console's code
 * page as it found it. */
int wmain(int argc, wchar_t **wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? n - 1 : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &a[0], n, nullptr, nullptr);
        args.push_back(a);
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return Main(argc, argv.data());
}
#else
int main(int argc, char **argv)
{
    return Main(argc, argv);
}
#endif
