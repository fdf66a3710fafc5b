// The trace log. Code anywhere in the component calls Trace with a format and its arguments;
// the module's settings word decides whether the line gets a prefix (time of day, handle count,
// thread id) and goes to the debugger output, the shared trace file, or nowhere (the shipped
// setting). Messages begin with "\n" by convention; only such messages get a prefix.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/diag/stopwatch.h"
#include "common/diag/trace_settings.h"
#include "common/diag/trace_writer.h"
#include "platform/win32.h"

#if defined(__GNUC__)
#define MKV_TRACE_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define MKV_TRACE_FORMAT(f, a)
#endif

// Formatting limits: the message, prefix plus message, and the prefix (each with its zero).
// Longer text is cut at the buffer's end.
inline constexpr size_t kTraceMessageSize = 2048;
inline constexpr size_t kTraceLineSize = 2048;
inline constexpr size_t kTracePrefixSize = 50;

// Everything one module keeps for tracing: its settings, the line-prefix state and its
// reference to the shared writer. The component has one (ThisTraceModule); a module made with
// other settings traces on its own terms, as another module of the process would.
class CTraceModule {
 public:
  CTraceModule(DWORD traceFlags, const char* tracePath);
  ~CTraceModule();  // unloads
  CTraceModule(const CTraceModule&) = delete;
  CTraceModule& operator=(const CTraceModule&) = delete;

  void Trace(const char* format, ...) MKV_TRACE_FORMAT(2, 3);
  void TraceV(const char* format, va_list args);
  void TraceWrite(const char* text);
  char* FormatTracePrefix(char* out, size_t size, const char* text);
  // Module unload: no more attaching; the shared writer is released.
  void Unload();

  CTraceSettings& Settings() { return m_settings; }
  CTraceWriterRef& WriterRef() { return m_writerRef; }

 private:
  CTraceSettings m_settings;
  // Line-prefix state, guarded by m_prefixLock.
  CRITICAL_SECTION m_prefixLock;
  bool m_firstLine = true;
  SYSTEMTIME m_baseTime = {};      // local time at the first prefixed line
  CStopwatch m_sinceFirstLine;
  DWORD m_previousLineTime = 0xFFFFFFFF;  // ms of the day; none yet
  CTraceWriterRef m_writerRef;
};

// This module's trace state, with the settings chosen at build time.
CTraceModule& ThisTraceModule();

// The trace calls of this module.
void Trace(const char* format, ...) MKV_TRACE_FORMAT(1, 2);
void TraceWrite(const char* text);
char* FormatTracePrefix(char* out, size_t size, const char* text);
