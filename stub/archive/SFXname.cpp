/* SFXname: decoding an entry's name (see SFXname.h). */
#include "SFXname.h"

#include "../platform/LittleEndian.h"
#include "../platform/TextCodes.h"
#include "SFXcrc.h"

Text NameFromBuffer(const char *bytes, uint16_t length)
{
    int n = 0;
    while (n < length && bytes[n] != 0)
        n++;
    return TextFromBytes(bytes, n);
}

/* A field whose CRC-32 is not the raw name's was left by a tool that
 * renamed the entry without knowing the field: the raw name is then the
 * one to believe.  A field that runs past the extra field ends the search:
 * what follows it cannot be told apart from its data. */
const char *UnicodePathName(const uint8_t *extra, int extraLength, const char *raw, int rawLength, int *length)
{
    for (int at = 0; at + 4 <= extraLength;) {
        int size = Little16(extra + at + 2);
        if (at + 4 + size > extraLength)
            return 0;
        if (Little16(extra + at) == UnicodePathFieldId && size >= 5 && extra[at + 4] == 1) {
            uint32_t crc = 0xFFFFFFFFu;
            CrcUpdateBuffer((const uint8_t *)raw, rawLength, crc);
            if (Little32(extra + at + 5) == ~crc) {
                *length = size - 5;
                return (const char *)extra + at + 9;
            }
        }
        at += 4 + size;
    }
    return 0;
}

Text DecodeEntryName(const LocalHeaderRecord &header, const char *raw, int rawLength, const uint8_t *extra,
                     int extraLength)
{
    int length = rawLength;
    const char *utf8 =
        (header.flags & Utf8NameFlag) != 0 ? raw : UnicodePathName(extra, extraLength, raw, rawLength, &length);
    Text name = EmptyText();
    if (utf8 != 0) {
        /* A NUL, an overlong form or a surrogate makes the name one that
         * cannot be read: a name is never cut or repaired into another. */
        if (IsNameUtf8(utf8, length))
            name = TextFromBytes(utf8, length);
    } else {
        Text cut = NameFromBuffer(raw, (uint16_t)rawLength);
        int n = PlatformAnsiToUtf8(cut.bytes, cut.length, name.bytes, TextCapacity + 1);
        name.length = (uint16_t)(n > 0 ? n : 0);
        name.bytes[name.length] = 0;
    }
    if (Utf16Length(name.bytes, name.length) > NameBufferSize)
        return EmptyText();
    return name;
}
