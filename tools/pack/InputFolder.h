/* InputFolder: entries from folders and single files on disk.
 *
 * A folder gives its contents, named relative to it; a file gives one entry
 * under its own name.  Host names are UTF-8 and become Windows-1252 here. */
#ifndef PACK_INPUT_FOLDER_H
#define PACK_INPUT_FOLDER_H

#include <string>
#include <vector>

#include "PackEntry.h"

/* folders receives the identity of the folder and of every folder under
 * it, so that the output can be kept out of them. */
void CollectFolder(const std::string &folder, std::vector<PackEntry> &entries, std::vector<FileIdentity> &folders);
void CollectFile(const std::string &path, std::vector<PackEntry> &entries);

#endif
