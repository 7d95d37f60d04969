/* SFXbuild: what varies between builds of the installer, and how a build
 * carries it.
 *
 * The stub as shipped is the default build: its archive starts right
 * behind its 34,816-byte image, it proposes "\qz\" under the program-files
 * folder and speaks French.  A publisher's build is the same code with
 * other values, which the packer writes into the image as one resource
 * (RT_RCDATA, BuildDataId), so that no publisher ever needs a compiler:
 *
 *   "SFXB"                       4 bytes, what the resource is
 *   ArchiveStartOffset           4 bytes, little-endian: the image grew
 *   table count (1 to 8)         1 byte
 *   language of each table       2 bytes each, little-endian: a Windows
 *                                primary language id (0x0C French...)
 *   DefaultDestination           UTF-8, NUL-ended
 *   the tables                   FirstDialogText NUL-ended UTF-8 texts
 *                                each, in TextId order (SFX_TEXT_NAMES);
 *                                the dialogs' own texts are written into
 *                                the build's copies of the templates
 *
 * With one table, that is the build's language; with several, the user's
 * Windows display language picks the first table of its primary language,
 * and the last table stands for every other language.
 *
 * Only read here; the packer writes it (tools/pack/Publisher.cpp). */
#ifndef SFX_BUILD_H
#define SFX_BUILD_H

#include <stdint.h>

#include "../support/SFXtextid.h"

enum {
    BuildDataMagic = 0x42584653, /* "SFXB" */
    BuildDataFixedSize = 9,
    BuildDataMostTables = 8
};

struct BuildSettings {
    uint32_t archiveStart;
    /* Begins with '\': under the program-files folder; otherwise as it is. */
    const char *destination;
    TextTable texts;
};

/* The stub as shipped. */
BuildSettings DefaultBuild();
/* The build that data (size bytes of a build's resource) describes, for a
 * user whose display language is userLanguage (a Windows LANGID), pointing
 * into data; false when data is not a build's resource or is cut short. */
bool ReadBuildData(const uint8_t *data, uint32_t size, uint16_t userLanguage, BuildSettings *build);

#endif
