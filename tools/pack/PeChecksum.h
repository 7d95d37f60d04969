/* PeChecksum: the checksum field of a PE image's optional header, as
 * Windows computes it (the image's 16-bit words summed with end-around
 * carry, the field itself counted as zero, plus the image's length).
 *
 * Windows checks it only for drivers and a few system files, but virus
 * scanners take a wrong one for a sign of an image patched after linking;
 * padding the stub and rewriting its resources both change the bytes, so
 * whatever writes an image sets the field afterwards. */
#ifndef PACK_PE_CHECKSUM_H
#define PACK_PE_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* Where the image's checksum field is; false when the bytes hold no PE
 * image whose optional header reaches the field. */
bool FindPeChecksumField(const std::vector<uint8_t> &image, size_t &at);
/* The checksum of the image, its field at fieldAt counted as zero. */
uint32_t PeChecksumOf(const std::vector<uint8_t> &image, size_t fieldAt);
/* Writes the right checksum into a PE image; leaves other bytes alone
 * (false). */
bool SetPeChecksum(std::vector<uint8_t> &image);

#endif
