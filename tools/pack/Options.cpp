/* Options: parsing, with "--name VALUE" and "--name=VALUE" alike, options
 * and inputs in any order, and "--" before inputs that begin with '-'. */
#include "Options.h"

#include <stdio.h>
#include <string.h>

#include "../../stub/archive/SFXlayout.h"
#include "HostFiles.h"

/* A printf format: PrintUsage fills in the image size from the layout. */
const char UsageText[] = "usage: sfx-pack -o OUT [options] INPUT...\n"
                         "       sfx-pack --list INSTALLER\n"
                         "       sfx-pack --test INSTALLER [--password TEXT | --password-file FILE]\n"
                         "\n"
                         "Makes a Windows installer: the stub image followed by a ZIP archive of the\n"
                         "inputs.  Each INPUT is a folder (its contents, named relative to it), a file\n"
                         "(packed under its own name), or a ZIP file named *.zip, taken entry by entry\n"
                         "with its compressed data kept as it is (stored and deflated entries only).\n"
                         "\n"
                         "  -o OUT                the installer to write\n"
                         "  --stub IMAGE          the stub image, exactly %d,%03d bytes\n"
                         "                        (default: the release image built into sfx-pack)\n"
                         "  --store               store every entry instead of deflating it\n"
                         "  --licence FILE        show FILE, UTF-8 text, before installing; it becomes\n"
                         "                        the first entry, \"!!licence.txt\", in Windows-1252\n"
                         "                        with CR LF line ends\n"
                         "  --run COMMAND         after installing, start COMMAND (needs --licence):\n"
                         "                        its program (the first word, or a quoted name;\n"
                         "                        .exe added when it has no extension) is an\n"
                         "                        installed file found by its file name, else one\n"
                         "                        of the Windows system or Windows folder; the rest\n"
                         "                        are its arguments; when COMMAND is exactly an\n"
                         "                        installed file's name, the installer adds\n"
                         "                        /INIT /SELF=<installer> /AFF=<value>\n"
                         "  --auto-install        with --run: install at once, without waiting for a\n"
                         "                        press on \"Installer\"\n"
                         "  --aff VALUE           with --run: the value after /AFF=\n"
                         "  --hide-first-line     with --licence: do not show the licence's first line\n"
                         "  --password TEXT       encrypt every entry with the traditional ZIP\n"
                         "                        encryption (at most 79 bytes in Windows-1252); the\n"
                         "                        licence stays unencrypted, since the installer shows\n"
                         "                        it before anyone types a password; entries of an\n"
                         "                        input ZIP that are already encrypted keep their own\n"
                         "                        password unless this one opens them\n"
                         "  --password-file FILE  the same, with the password on FILE's first line\n"
                         "                        (keeps it out of the process list and shell history)\n"
                         "  --run-anyway          with --run: write a command that will start nothing\n"
                         "                        (a program with a folder, a line too long), which\n"
                         "                        is otherwise refused\n"
                         "  --adjust-offsets      accepted for older scripts: the central directory's\n"
                         "                        offsets always count from the start of the file,\n"
                         "                        so that ZIP tools open the installer as it is\n"
                         "  --quiet               no summary line\n"
                         "\n"
                         "The publisher's installer (any of these makes a build of its own; without\n"
                         "them the installer carries the stub image as it ships):\n"
                         "  --destination TEXT    the folder proposed: \\Acme Outils\\ is under the\n"
                         "                        program-files folder (C:\\Program Files\\Acme Outils\\),\n"
                         "                        D:\\Acme\\ is used as it is (default: \\qz\\)\n"
                         "  --title TEXT          the main dialog's caption (default: the language's,\n"
                         "                        \"Configuration\" in French)\n"
                         "  --icon FILE.ico       the installer's icon in Explorer, the dialog and the\n"
                         "                        taskbar; its images are carried as they are\n"
                         "  --language LANG       the language of the dialogs, messages, /? and the\n"
                         "                        log: fr (the default), en, or auto (French where\n"
                         "                        Windows is displayed in French, English elsewhere)\n"
                         "  --texts FILE          the installer's texts in a language of your own\n"
                         "                        (UTF-8; start from sfx-pack --print-texts en)\n"
                         "  --product TEXT        the product's name (version block, the /? box)\n"
                         "  --company TEXT        the company's name (version block)\n"
                         "  --product-version V   X.Y.Z or X.Y.Z.W, the file's and product's version\n"
                         "  --description TEXT    the file's description (version block)\n"
                         "  --copyright TEXT      the legal copyright (version block)\n"
                         "%s"
                         "  --print-texts LANG    print the texts of fr or en as a texts file\n"
                         "  --list INSTALLER      print the entries as the installer reads them\n"
                         "  --test INSTALLER      check the size stamp and decode every entry with the\n"
                         "                        installer's own decoder and CRC-32 check; reports\n"
                         "                        each failure (encrypted entries need --password)\n"
                         "  -h, --help, /?        this text\n"
                         "  -V, --version         the packer's version\n"
                         "\n"
                         "Names: an ASCII name is stored as it is, any other in UTF-8 with the UTF-8\n"
                         "flag (bit 11), which the installer and ZIP tools read.  Refused: an absolute\n"
                         "name, ':', a \"..\" component (also \".. \" or \"...\"), a name Windows cannot\n"
                         "create (device names, trailing dots or spaces, < > \" | ? *, control\n"
                         "characters), names longer than 258 characters (UTF-16 units), and two names\n"
                         "that differ only in letter case.  Names in input ZIPs are read as UTF-8 when\n"
                         "so flagged (or given in a Unicode path field) or when they are valid UTF-8,\n"
                         "otherwise as CP437.  Zip64 entries of input ZIPs are taken when their sizes\n"
                         "fit in 32 bits.\n"
                         "\n"
                         "Without --licence, the first input file whose name begins \"!!licen\" is the\n"
                         "licence the installer shows, taken as it is (its first line should be a\n"
                         "directive line); it is never encrypted either.\n"
                         "\n"
                         "Reproducible: entries are sorted by name and their times come from\n"
                         "SOURCE_DATE_EPOCH when it is set (otherwise from the files), so the same\n"
                         "inputs and options give the same bytes.  Encrypted installers are the\n"
                         "exception: every encryption header holds fresh random bytes.\n"
                         "\n"
                         "Exit status: 0 on success, 1 when something is refused or a test fails,\n"
                         "2 on a usage error.\n";

void PrintUsage()
{
    printf(UsageText, StubImageSize / 1000, StubImageSize % 1000, PublisherLimitsText().c_str());
}

void PrintVersion()
{
    printf("sfx-pack %s\n", SFX_PACK_VERSION);
}

namespace {

// Returns false in every case, so that a parsing step can report and fail in one statement,
// "return UsageError(...)". The false travels up through SetValue, SetFlag or CheckModeOptions to
// the caller of ParseOptions, and parsing stops at the first error.
bool UsageError(const std::string &why)
{
    WriteHostText(stderr, "sfx-pack: " + why + "\n(sfx-pack --help shows the options)\n");
    return false;
}

bool TakesValue(const std::string &name)
{
    static const char *const withValue[] = {"-o",
                                            "--stub",
                                            "--licence",
                                            "--run",
                                            "--aff",
                                            "--password",
                                            "--password-file",
                                            "--list",
                                            "--test",
                                            "--destination",
                                            "--title",
                                            "--icon",
                                            "--language",
                                            "--texts",
                                            "--product",
                                            "--company",
                                            "--product-version",
                                            "--description",
                                            "--copyright",
                                            "--print-texts"};
    for (const char *n : withValue)
        if (name == n)
            return true;
    return false;
}

// Overwrites the argument in the process's own argv, so that where process lists read that memory,
// as on Linux, they show x's from then on. The length stays the same, and the terminator is
// untouched. The caller must have copied the value first.
void WipeArgument(char *argument)
{
    memset(argument, 'x', strlen(argument));
}

/* Where a publisher's option keeps its value; null for any other. */
std::string *PublisherValue(PublisherOptions &p, const std::string &name)
{
    const std::pair<const char *, std::string *> values[] = {{"--destination", &p.destination},
                                                             {"--title", &p.title},
                                                             {"--icon", &p.icon},
                                                             {"--language", &p.language},
                                                             {"--texts", &p.textsFile},
                                                             {"--product", &p.product},
                                                             {"--company", &p.company},
                                                             {"--product-version", &p.productVersion},
                                                             {"--description", &p.description},
                                                             {"--copyright", &p.copyright}};
    for (const auto &v : values)
        if (name == v.first)
            return v.second;
    return nullptr;
}

bool SetValue(PackOptions &o, const std::string &name, const std::string &value)
{
    std::string *target = nullptr;
    if (name == "-o")
        target = &o.output;
    else if (name == "--stub")
        target = &o.stub, o.hasStub = true;
    else if (name == "--licence")
        target = &o.licence.file;
    else if (name == "--run")
        target = &o.licence.program;
    else if (name == "--aff")
        target = &o.licence.aff, o.licence.hasAff = true;
    else if (name == "--password-file")
        target = &o.passwordFile;
    else
        target = PublisherValue(o.publisher, name);
    if (name == "--password" || name == "--password-file") {
        if (o.hasPassword)
            return UsageError("give the password once, with --password or --password-file");
        o.hasPassword = true;
        if (name == "--password")
            o.password = value;
    }
    if (name == "--print-texts") {
        if (o.mode != PackMode::Pack)
            return UsageError("--print-texts is a mode of its own, as --list and --test");
        o.mode = PackMode::PrintTexts;
        target = &o.printedLanguage;
    }
    if (name == "--list" || name == "--test") {
        if (o.mode != PackMode::Pack)
            return UsageError("give one of --list and --test, once");
        o.mode = name == "--list" ? PackMode::List : PackMode::Test;
        target = &o.installer;
    }
    if (target != nullptr) {
        if (!target->empty() && name != "--password-file")
            return UsageError(name + " is given twice");
        *target = value;
    }
    if (value.empty() && name != "--aff" && name != "--password")
        return UsageError(name + " needs a value");
    return true;
}

bool SetFlag(PackOptions &o, const std::string &name)
{
    if (name == "--store")
        o.store = true;
    else if (name == "--auto-install")
        o.licence.autoInstall = true;
    else if (name == "--hide-first-line")
        o.licence.hideFirstLine = true;
    else if (name == "--adjust-offsets")
        o.adjustOffsets = true;
    else if (name == "--run-anyway")
        o.licence.runAnyway = true;
    else if (name == "--quiet")
        o.quiet = true;
    else
        return UsageError("unknown option " + name);
    return true;
}

/* The requests that answer at once, whatever else the line holds: the
 * help (also as Windows users ask for it, "/?") and the version. */
bool TakesHelpOrVersion(const std::string &a, PackOptions &o)
{
    if (a == "-h" || a == "--help" || a == "/?")
        o.mode = PackMode::Help;
    else if (a == "-V" || a == "--version")
        o.mode = PackMode::Version;
    else
        return false;
    return true;
}

bool CheckModeOptions(const PackOptions &o)
{
    if (o.mode == PackMode::Pack) {
        if (o.output.empty())
            return UsageError("no output: give -o OUT");
        if (o.inputs.empty())
            return UsageError("no input: give at least one folder, file or ZIP");
        return true;
    }
    if (o.mode == PackMode::PrintTexts) {
        if (!o.inputs.empty() || !o.output.empty())
            return UsageError("--print-texts takes a language and no -o or inputs");
        return true;
    }
    const char *mode = o.mode == PackMode::List ? "--list" : "--test";
    if (!o.inputs.empty() || !o.output.empty())
        return UsageError(std::string(mode) + " takes one installer and no -o or inputs");
    if (IsPublisherBuild(o.publisher))
        return UsageError(std::string(mode) + " reads an installer as it is: the publisher's options are for packing");
    if (o.mode == PackMode::List && o.hasPassword)
        return UsageError("--list needs no password");
    return true;
}

} // namespace

bool ParseOptions(int argc, char **argv, PackOptions &o)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (!optionsEnded && TakesHelpOrVersion(a, o))
            return true;
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        size_t equals = a.find('=');
        if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = a.substr(0, equals);
            value = a.substr(equals + 1);
            inlineValue = true;
        }
        if (!TakesValue(name)) {
            if (inlineValue)
                return UsageError(name + " takes no value");
            if (!SetFlag(o, name))
                return false;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc)
                return UsageError(name + " needs a value");
            value = argv[++i];
        }
        if (name == "--password")
            WipeArgument(inlineValue ? argv[i] + equals + 1 : argv[i]);
        if (!SetValue(o, name, value))
            return false;
    }
    return CheckModeOptions(o);
}
