/* SFXinflt: the Inflater, a DEFLATE (RFC 1951) decoder for method-8 entries.
 *
 * It reads the entry's compressed bytes only through NextByte (SFXextr) and
 * hands its output, in whole 32 KiB windows and one last partial window, to
 * WriteOutput, which writes them and folds them into RunningCrc.  It reports
 * nothing: damaged data shows only through the CRC comparison. */
#ifndef SFX_INFLT_H
#define SFX_INFLT_H

void Inflate();

#endif
