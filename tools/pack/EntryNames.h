/* EntryNames: which entry names the installer can write safely, and the
 * bytes each name is stored as.
 *
 * The installer reads each name as UTF-8 (flag bit 11, or the Unicode path
 * field that matches a Windows-1252 name), joins it to the destination
 * folder and creates it.  The packer refuses up front every name that
 * would leave that folder, that Windows would create under another name or
 * not at all, or that is longer than the installer takes (258 bytes in the
 * code page; 258 UTF-16 units, in at most 774 bytes, in UTF-8), so that no
 * publisher ships an installer that fails on the user's machine. */
#ifndef PACK_ENTRY_NAMES_H
#define PACK_ENTRY_NAMES_H

#include <string>
#include <vector>

#include "../../stub/archive/SFXarch.h"
#include "PackEntry.h"

/* Gives the entry its UTF-8 name and the bytes the archive stores for it:
 * the UTF-8 itself, flagged as such when it is not ASCII.  Refuses, naming the entry's origin (set before), a name that is
 * not UTF-8. */
void SetEntryName(PackEntry &entry, const std::string &utf8);
/* Why the entry's name ('/' separators, a folder ending in '/') cannot be
 * installed; empty when it can. */
std::string EntryNameProblem(const PackEntry &entry);
/* Refuses the first entry whose name cannot be installed. */
void CheckEntryNames(const std::vector<PackEntry> &entries);
/* Sorts by stored name (byte order: the order installers have always had)
 * and refuses two entries that would be the same file on Windows (names
 * equal but for letter case, by NameCase.h's rule), or a name that is both
 * a file and a folder. */
void SortAndCheckDistinct(std::vector<PackEntry> &entries);

#endif
