// The high-resolution performance counter and the local clock for non-Windows hosts.
#pragma once

#include "platform/posix/types.h"

// The counter runs at 10 MHz (100-ns ticks) from an arbitrary origin and never goes back.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The wall-clock time in the host's time zone, to the millisecond.
void GetLocalTime(LPSYSTEMTIME localTime);

namespace platform {
// Test hooks: stop the performance counter and the local clock at the local time `now`, move both
// forward by the same amount, and let them run again from where they are. GetTickCount and Sleep
// are not affected.
void FreezeClock(const SYSTEMTIME& now);
void AdvanceFrozenClock(ULONGLONG milliseconds);
void ThawClock();
}  // namespace platform
