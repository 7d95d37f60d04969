/* ListAndTest: --list and --test, the publisher's look at a finished installer.
 *
 * --test decodes every entry with the installer's own extractor, Inflater,
 * decryption and CRC-32, linked in from the stub's sources, so an installer
 * that passes is one the installer itself will verify. */
#ifndef PACK_LIST_AND_TEST_H
#define PACK_LIST_AND_TEST_H

#include <string>

/* Both return the process's exit status: 0 when the installer is sound. */
int ListInstaller(const std::string &path);
/* password: Windows-1252, empty when none was given. */
int TestInstaller(const std::string &path, bool hasPassword, const std::string &password);

#endif
