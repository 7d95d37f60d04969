/* InputFolder: entries from folders and single files on disk.
 *
 * A folder gives its contents, named relative to it; a file gives one entry
 * under its own name.  Host names are UTF-8 and become Windows-1252 here. */
#ifndef PACK_INPUT_FOLDER_H
#define PACK_INPUT_FOLDER_H

#include <string>
#include <vector>

#include "PackEntry.h"

void CollectFolder(const std::string &folder, std::vector<PackEntry> &entries);
void CollectFile(const std::string &path, std::vector<PackEntry> &entries);

#endif
