/* EmbeddedStub: the release stub image (build/win32/stub.exe), built into
 * the packer so that it packs from any folder, installed or not.  The build
 * generates the definition from the image; when the image was missing then,
 * EmbeddedStubSize is 0 and the packer asks for --stub. */
#ifndef PACK_EMBEDDED_STUB_H
#define PACK_EMBEDDED_STUB_H

#include <stddef.h>
#include <stdint.h>

extern const uint8_t EmbeddedStub[];
extern const size_t EmbeddedStubSize;

#endif
