/* Options: the command line of sfx-pack.
 *
 * Three modes: packing (-o OUT INPUT...), --list and --test.  The first
 * version's form, -o OUT [--stub IMAGE] [--store] INPUT..., is unchanged:
 * other tools and the README call it. */
#ifndef PACK_OPTIONS_H
#define PACK_OPTIONS_H

#include <string>
#include <vector>

#include "Licence.h"
#include "Publisher.h"

enum class PackMode { Pack, List, Test, Help, Version, PrintTexts };

struct PackOptions {
    PackMode mode = PackMode::Pack;
    std::string output;
    bool hasStub = false;
    std::string stub;
    bool store = false;
    bool adjustOffsets = false;
    bool quiet = false;
    std::vector<std::string> inputs;
    LicenceOptions licence;
    bool hasPassword = false;
    std::string password; /* as given (UTF-8), or read from passwordFile */
    std::string passwordFile;
    std::string installer; /* --list, --test */
    PublisherOptions publisher;
    std::string printedLanguage; /* --print-texts */
};

/* The --help text, on standard output. */
void PrintUsage();
/* The --version line, on standard output. */
void PrintVersion();

/* Parses argv; on a usage error prints the reason and returns false.
 * Wipes a password given on the command line from argv, so that it does not
 * stay readable in the process list while the packer runs. */
bool ParseOptions(int argc, char **argv, PackOptions &options);

#endif
