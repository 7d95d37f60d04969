/* SFXimage: finds a build's resource (archive/SFXbuild.h) in the bytes of
 * an installer's image, as Windows finds it for the stub when it runs
 * (FindResource): for the headless host, which runs the installer's logic
 * on an installer file, and for the packer's --list and --test, which must
 * place the archive where the installer does.
 *
 * The image comes from a file anyone may have made: every offset and size
 * is checked against the bytes given, and a table that points outside
 * them is no resource. */
#ifndef SFX_IMAGE_H
#define SFX_IMAGE_H

#include <stdint.h>

/* How much of an installer's start the hosts read to find it: more than
 * any build's image takes (a publisher's icon is at most 1 MiB). */
enum { LargestBuildImage = 4 << 20 };

enum BuildResourceSearch {
    /* None: the default build, also for bytes that are no PE image at all
     * (Windows would not start them; the tests' stand-in images are so). */
    BuildResourceNone,
    BuildResourceFound, /* at *offset, *size bytes, inside the bytes given */
    BuildResourceBroken /* a PE image whose resource tables are damaged */
};

/* The resource's place in the file, from the image's first size bytes. */
BuildResourceSearch FindBuildResource(const uint8_t *image, uint32_t size, uint32_t *offset, uint32_t *length);

#endif
