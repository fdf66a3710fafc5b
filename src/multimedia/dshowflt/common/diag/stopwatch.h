// Elapsed milliseconds on the high-resolution performance counter, or on the millisecond tick
// count where the counter is not available.
#pragma once

#include "platform/win32.h"

class CStopwatch {
 public:
  CStopwatch() { Restart(); }
  void Restart();
  // Milliseconds since the last Restart, at most 0x7FFFFFFF.
  DWORD ElapsedMilliseconds() const;

 private:
  LONGLONG m_frequency;  // counter ticks per second; 0 when there is no counter
  LONGLONG m_start;
  LONGLONG m_offset;     // ticks added to the measured span (none are added at present)
  DWORD m_startTick;
};
