/* SFXinflt: placeholder until the decoder lands; decodes nothing, so every
 * deflated entry fails its CRC check. */
#include "SFXinflt.h"

void Inflate()
{
}
