/* Progress: a one-line progress bar on stderr while a large input is packed.
 *
 * Shown only when stderr is a terminal and the input is large enough for the
 * publisher to wonder; build logs and pipes get no control characters. */
#ifndef PACK_PROGRESS_H
#define PACK_PROGRESS_H

#include <stdint.h>

#include <string>

enum : uint64_t { LargeInputBytes = 32ull << 20 };

void ProgressStart(uint64_t totalBytes);
/* Before an entry is packed: its name and the bytes done so far. */
void ProgressShow(uint64_t doneBytes, const std::string &name);
void ProgressFinish();

#endif
