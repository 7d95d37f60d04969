/* Licence: the entry "!!licence.txt" that the installer shows, with the
 * directive line that tells it what to start after installing.
 *
 * The installer reads the licence's first byte (the one after a UTF-8
 * byte-order mark, which it never shows) as a directive letter (a, v, d, f)
 * and hides the first line, or, for any other byte, hides that byte alone.
 * So the packer always writes a first line of its own: the directive
 * the options ask for, or an empty hidden line, and the publisher's text
 * reaches the user whole. */
#ifndef PACK_LICENCE_H
#define PACK_LICENCE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "PackEntry.h"

struct LicenceOptions {
    std::string file;    /* UTF-8 text; empty: no licence */
    std::string program; /* --run, UTF-8 */
    bool autoInstall = false;
    bool hasAff = false;
    std::string aff; /* --aff, UTF-8 */
    bool hideFirstLine = false;
    /* --run-anyway: the publisher means a command that starts nothing. */
    bool runAnyway = false;
};

enum { LicenceShownLimit = 20000 }; /* bytes the installer reads of it */

extern const char LicenceEntryName[];
/* What the packer shows for the folders only the installer will know: the
 * destination, and the installer's own path (the packer's platform layer
 * answers it for the running stub file). */
extern const char DestinationPlaceholder[];
extern const char InstallerPlaceholder[];

/* Refuses options that cannot be combined into one directive line. */
void CheckLicenceOptions(const LicenceOptions &options);
/* The licence entry: the file with CR LF line ends behind its directive
 * line, in Windows-1252 when the code page holds all of it, else in UTF-8
 * behind a byte-order mark. */
PackEntry LicenceEntry(const LicenceOptions &options);
/* Tells what the installer will start after installing: an entry (with
 * /INIT /SELF= /AFF= or with the command's arguments), or, with a warning,
 * a program of the Windows system or Windows folder if the machine has it,
 * or nothing. */
void CheckRunTarget(const LicenceOptions &options, const std::vector<PackEntry> &entries);
/* Marks the entry the installer will take for its licence, the first whose
 * file name begins "!!licen" in any case, so that it is never encrypted;
 * warns when an input's licence would not show as the publisher expects. */
void MarkLicenceEntry(const LicenceOptions &options, std::vector<PackEntry> &entries);

#endif
