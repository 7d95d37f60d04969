/* WideText: the one crossing between the program's UTF-8 and the UTF-16
 * of the wide Win32 calls, for the platform layer and the Win32 front end.
 *
 * Inside the program every path and text is UTF-8 (TextCodes.h); Windows
 * keeps names in UTF-16 and only its W calls take any script, so each
 * text is converted at the call that needs it and nowhere else.  Paths go
 * into a buffer on the caller's stack, since they are short and bounded;
 * texts of any length (a licence, a command line) go on the heap for the
 * one call they are shown or run with. */
#ifndef SFX_WIDE_TEXT_H
#define SFX_WIDE_TEXT_H

#include <windows.h>

#include "../Platform.h"

/* A path with its NUL in UTF-16 units. */
enum { WidePathUnits = PlatformLongestPath + 1 };

/* The UTF-8 path in the WidePathUnits units at wide, which it returns; an
 * empty path when it is not well-formed UTF-8 or longer than Windows'
 * longest, so that the call it goes to fails as for a missing file. */
const WCHAR *WidePath(const char *path, WCHAR *wide);
/* The UTF-8 text as a UTF-16 copy on the heap, for PlatformRelease; a byte
 * that starts no character becomes U+FFFD.  Null without memory. */
WCHAR *WideCopy(const char *text);
/* The units UTF-16 units at wide as UTF-8 with a NUL in the size bytes of
 * buffer: the length in bytes, or 0 and an empty text when they do not
 * fit. */
int Utf8FromWide(const WCHAR *wide, int units, char *buffer, int size);

#endif
