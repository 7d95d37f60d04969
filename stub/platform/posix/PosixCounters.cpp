/* PosixCounters: every file-system call of a run is counted, and a host
 * can bound a run: a hard stop after so many calls, so that a walk that
 * never ends shows up as a crash rather than as a slow test, and a disk
 * that is full after so many bytes, so that short writes can be tested
 * without filling a real one. */
#include "PosixCounters.h"

#include <stdio.h>
#include <stdlib.h>

#include "PosixHost.h"

namespace {

struct CounterState {
    HostCounters counters;
    uint64_t callLimit = 0;
    int64_t writeLimit = -1;
    int64_t bytesWritten = 0;
    /* Fault injection: calls of each kind so far, and which one fails. */
    uint64_t kindCalls[HostCallKinds] = {};
    uint64_t kindFailing[HostCallKinds] = {};
    PlatformFailure injectedWriteFailure = FailureOther;
};

CounterState Run;

} // namespace

void CountCall()
{
    Run.counters.calls++;
    if (Run.callLimit != 0 && Run.counters.calls > Run.callLimit) {
        fprintf(stderr, "platform: more than %llu file-system calls in one run\n", (unsigned long long)Run.callLimit);
        abort();
    }
}

uint32_t TakeWrite(uint32_t offered)
{
    Run.counters.bytesOffered += offered;
    uint32_t taken = offered;
    if (Run.writeLimit >= 0) {
        int64_t room = Run.writeLimit - Run.bytesWritten;
        taken = room <= 0 ? 0 : room < offered ? (uint32_t)room : offered;
    }
    Run.bytesWritten += taken;
    return taken;
}

void ResetCounters()
{
    Run = CounterState();
}

void HostSetWriteLimit(int64_t bytes)
{
    Run.writeLimit = bytes;
    Run.bytesWritten = 0;
}

HostCounters HostRunCounters()
{
    return Run.counters;
}

void HostSetCallLimit(uint64_t calls)
{
    Run.callLimit = calls;
}

bool InjectedFailure(HostCallKind kind)
{
    Run.kindCalls[kind]++;
    return Run.kindFailing[kind] != 0 && Run.kindCalls[kind] == Run.kindFailing[kind];
}

void HostInjectedWriteFailure(PlatformFailure failure)
{
    Run.injectedWriteFailure = failure;
}

PlatformFailure InjectedWriteFailure()
{
    return Run.injectedWriteFailure;
}

void HostFailCall(HostCallKind kind, uint64_t nth)
{
    Run.kindFailing[kind] = nth;
}

uint64_t HostCallCount(HostCallKind kind)
{
    return Run.kindCalls[kind];
}
