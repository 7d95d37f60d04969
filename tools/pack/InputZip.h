/* InputZip: entries from an existing ZIP file, with their compressed data
 * kept as it is.
 *
 * The central directory is the authority for each entry's sizes, CRC and
 * flags; each local header must agree with it, and no two entries may
 * share bytes ("entries overlap: not a sound ZIP file").  So entries that
 * were streamed with data descriptors come out with complete local headers,
 * which is all the installer reads. */
#ifndef PACK_INPUT_ZIP_H
#define PACK_INPUT_ZIP_H

#include <string>
#include <vector>

#include "PackEntry.h"

/* True for the command-line inputs taken entry by entry: files named *.zip. */
bool IsZipInputName(const std::string &path);
void CollectZip(const std::string &path, std::vector<PackEntry> &entries);
/* Refuses an unencrypted entry whose data does not decode to its size and
 * CRC-32, so that a damaged input never becomes a damaged installer. */
void VerifyZipEntryData(const PackEntry &entry);
/* True when the entry's data decodes, with the installer's extractor, to
 * its size and CRC-32; an encrypted entry only when password (Windows-1252)
 * opens it.  Reads in pieces: memory does not grow with the entry. */
bool ZipEntryDecodes(const PackEntry &entry, const std::string *password);

#endif
