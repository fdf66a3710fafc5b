// The settings block of one module: which traces are made and where the trace file is.
#pragma once

#include "platform/win32.h"

// Bits of traceFlags.
enum : DWORD {
  TRACE_TO_FILE = 0x01,
  TRACE_TIME_OF_DAY = 0x02,
  TRACE_THREAD_ID = 0x04,
  TRACE_ENABLED = 0x08,         // without it Trace does nothing
  TRACE_SHIPPED = 0x10,         // set in the shipped value; nothing depends on it
  TRACE_HANDLE_COUNT = 0x20,
  TRACE_TO_DEBUGGER = 0x40,
};

// The shipped settings word: silent.
inline constexpr DWORD kShippedTraceFlags = TRACE_SHIPPED;

struct CTraceSettings {
  DWORD traceFlags = kShippedTraceFlags;
  // Rewritten in place when the path turns out to be a directory (see WriteToFile).
  WCHAR tracePath[MAX_PATH] = {};
};
