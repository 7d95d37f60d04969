/* PosixCounters: what a run asked of the file system, and the bounds a
 * host sets on it (a call limit, a disk that fills up). */
#ifndef SFX_POSIX_COUNTERS_H
#define SFX_POSIX_COUNTERS_H

#include <stdint.h>

#include "PosixHost.h"

/* Counts one file-system call; past the host's limit the process aborts. */
void CountCall();
/* Counts the bytes a write offers and returns how many of them the disk
 * takes. */
uint32_t TakeWrite(uint32_t offered);
void ResetCounters();
/* Counts a call of an injectable kind; true when this one must fail. */
bool InjectedFailure(HostCallKind kind);

/* What an injected write failure reads as (HostInjectedWriteFailure). */
PlatformFailure InjectedWriteFailure();

#endif
