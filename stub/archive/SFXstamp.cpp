/* SFXstamp: the size stamp and the certificate table (see SFXstamp.h). */
#include "SFXstamp.h"

#include "../platform/LittleEndian.h"

/* Where the image's certificate table (the security entry of its data
 * directory) starts and how long it is; false when the image has none or
 * its headers cannot be read. */
static bool CertificateTable(ArchiveReader *r, uint32_t &start, uint32_t &size)
{
    uint8_t b[8];
    if (!ReadArchiveAt(r, 0x3C, b, 4))
        return false;
    uint32_t pe = Little32(b);
    if (pe > r->archiveStart || !ReadArchiveAt(r, pe, b, 4) || Little32(b) != 0x00004550u) /* "PE" 0 0 */
        return false;
    uint32_t optional = pe + 24;
    if (!ReadArchiveAt(r, optional, b, 2))
        return false;
    uint32_t directories; /* the entries, preceded by their count */
    if (Little16(b) == 0x10B)
        directories = optional + 96;
    else if (Little16(b) == 0x20B)
        directories = optional + 112;
    else
        return false;
    if (!ReadArchiveAt(r, directories - 4, b, 4) || Little32(b) <= SecurityDirectoryIndex)
        return false;
    if (!ReadArchiveAt(r, directories + 8 * SecurityDirectoryIndex, b, 8))
        return false;
    start = Little32(b);
    size = Little32(b + 4);
    return start != 0 && size != 0;
}

/* Whether the bytes from the stamp to at are signing's alignment: none, or
 * zero bytes up to the next multiple of 8. */
static bool AlignedAfterStamp(ArchiveReader *r, uint32_t stamp, uint32_t at)
{
    if (at != stamp && at != ((stamp + 7) & ~7u))
        return false;
    uint8_t padding[8];
    if (at > stamp && !ReadArchiveAt(r, stamp, padding, at - stamp))
        return false;
    for (uint32_t i = 0; i < at - stamp; i++)
        if (padding[i] != 0)
            return false;
    return true;
}

/* Signing appends the certificate table to the installer, so the file no
 * longer ends where the stamp says.  The table is accepted when it begins
 * at the stamp, or at the next multiple of 8 after it with zero bytes
 * between (signing tools align it so), and runs exactly to the end of the
 * file: then nothing but the signature follows the archive, and the
 * signature's own digest covers the archive and those padding bytes. */
static bool SignatureFollowsStamp(ArchiveReader *r, uint32_t stamp, uint32_t fileSize)
{
    uint32_t start, size;
    if (stamp >= fileSize || !CertificateTable(r, start, size))
        return false;
    return (uint64_t)start + size == fileSize && AlignedAfterStamp(r, stamp, start);
}

bool SizeStampMatches(ArchiveReader *r)
{
    uint8_t stamp[4];
    SeekArchive(r, (int64_t)r->archiveStart - 8);
    if (r->position < 0)
        return false;
    if (ReadArchive(r, stamp, 4) < 4)
        return false;
    uint64_t size = PlatformFileSize(r->handle);
    /* The stamp holds 32 bits: a file of 4 GiB or more cannot be described
     * by it, and its low bits matching the stamp would be chance. */
    if (size > 0xFFFFFFFFu)
        return false;
    r->fileSize = (uint32_t)size;
    r->end = Little32(stamp);
    /* A signature removed again (osslsigncode remove-signature) leaves its
     * alignment behind: the file then ends on that padding. */
    return r->end == r->fileSize || SignatureFollowsStamp(r, r->end, r->fileSize) ||
           (r->end < r->fileSize && AlignedAfterStamp(r, r->end, r->fileSize));
}
