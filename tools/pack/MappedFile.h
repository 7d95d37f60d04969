/* MappedFile: a whole input file mapped read-only, for ZIP inputs and for
 * the installers that --list and --test read.  Mappings live until the
 * process ends: the entries point into them. */
#ifndef PACK_MAPPED_FILE_H
#define PACK_MAPPED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct MappedFile {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

/* Refuses when the file cannot be opened or mapped. */
MappedFile MapWholeFile(const std::string &path);

uint16_t Little16(const uint8_t *p);
uint32_t Little32(const uint8_t *p);

#endif
