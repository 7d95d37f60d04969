/* PosixKnownFolders: the folders a run's own lookups found, so that the
 * folders above each entry are not looked up name by name again for every
 * entry, kept only while the system reports no change to their names. */
#ifndef SFX_POSIX_KNOWN_FOLDERS_H
#define SFX_POSIX_KNOWN_FOLDERS_H

#include <sys/stat.h>

#include <string>

/* Starts keeping folders (once a run owns the drives); without inotify
 * nothing is kept and every lookup asks the file system. */
void StartKnownFolders();
/* What a caller keeps of watched folders learns of each change: a name
 * that came (present) or went in a folder, or that anything may have
 * changed (then nothing is watched any more). */
struct FolderChangeCalls {
    void (*name)(const std::string &folder, const std::string &name, bool present);
    void (*everything)();
};
/* Takes in the changes reported since the last call: each forgets what it
 * may have made untrue, and is handed on to calls.  Called before every
 * lookup. */
void TakeFolderChanges(const FolderChangeCalls &calls);
/* Has every later change of the names in folder reported; false when it
 * cannot (no inotify, or the system refuses). */
bool WatchFolder(const std::string &folder);
/* The folder that the name asked, in the host folder parent, was found to
 * be (spelling as it exists, and its state): false when none is known. */
bool KnownFolder(const std::string &parent, const std::string &asked, std::string &spelling, struct stat &st);
/* A lookup found asked in parent to be the folder spelling (not a link):
 * it is kept when parent can be watched and the name still leads to the
 * same folder once it is. */
void RememberFolder(const std::string &parent, const std::string &asked, const std::string &spelling);
void ResetKnownFolders();

#endif
