/* SFXname: an entry's name as the installer reads it, from its raw bytes,
 * its flags and its Unicode path field. */
#ifndef SFX_NAME_H
#define SFX_NAME_H

#include <stdint.h>

#include "../support/SFXtext.h"
#include "SFXreader.h"

Text NameFromBuffer(const char *bytes, uint16_t length);
/* The name, not yet checked as UTF-8, that a Unicode path field (0x7075)
 * of the extra field gives the raw name: the first of version 1 whose
 * CRC-32 is the raw name's, its length in *length; null when there is
 * none. */
const char *UnicodePathName(const uint8_t *extra, int extraLength, const char *raw, int rawLength, int *length);
/* The entry's name in UTF-8, from its raw bytes and the first bytes of its
 * local extra field: with the UTF-8 flag (bit 11), the raw bytes; else,
 * from a Unicode path field (0x7075) that matches the raw name; else the
 * raw bytes up to a NUL, in the machine's code page.  Empty when it cannot
 * be read: not UTF-8 where UTF-8 is promised (overlong, a surrogate, a
 * NUL), or longer than NameBufferSize UTF-16 units. */
Text DecodeEntryName(const LocalHeaderRecord &header, const char *raw, int rawLength, const uint8_t *extra,
                     int extraLength);

#endif
