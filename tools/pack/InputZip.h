/* InputZip: entries from an existing ZIP file, with their compressed data
 * kept as it is.
 *
 * The central directory is the authority for each entry's sizes, CRC and
 * flags; local headers are only used to find the data.  So entries that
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
/* True when packed data of that method decodes to size bytes with that CRC. */
bool ZipDataMatches(const uint8_t *packed, uint32_t packedSize, uint16_t method, uint32_t size, uint32_t crc);

#endif
