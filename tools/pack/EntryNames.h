/* EntryNames: which entry names the installer can write safely, and the
 * conversion of the publisher's names to the installer's bytes.
 *
 * The installer joins each name to the destination folder and creates it
 * with the ANSI Win32 calls.  The packer refuses up front every name that
 * would leave that folder, that Windows would create under another name or
 * not at all, or that the installer's 258-byte name buffer cannot hold, so
 * that no publisher ships an installer that fails on the user's machine. */
#ifndef PACK_ENTRY_NAMES_H
#define PACK_ENTRY_NAMES_H

#include <string>
#include <vector>

#include "../../stub/archive/SFXarch.h"
#include "PackEntry.h"

/* Why a Windows-1252 name ('/' separators, a folder ending in '/') cannot
 * be installed; empty when it can. */
std::string EntryNameProblem(const std::string &name);
/* The Windows-1252 form of a UTF-8 name; refuses, naming the origin, when
 * the name is not UTF-8 or holds a character the code page lacks. */
std::string EntryNameFromUtf8(const std::string &utf8, const std::string &origin);
/* Refuses the first entry whose name cannot be installed. */
void CheckEntryNames(const std::vector<PackEntry> &entries);
/* Sorts by name (byte order) and refuses two entries that would be the same
 * file on Windows (names equal but for letter case), or a name that is both
 * a file and a folder. */
void SortAndCheckDistinct(std::vector<PackEntry> &entries);

#endif
