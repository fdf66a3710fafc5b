#include "common/diag/trace.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/diag/trace_section.h"

// The settings of a diagnostic build come from the build (MKV_TRACE_SETTINGS, MKV_TRACE_PATH);
// the shipped build is silent.
#ifndef MKV_TRACE_SETTINGS
#define MKV_TRACE_SETTINGS 0x10
#endif
#ifndef MKV_TRACE_PATH
#define MKV_TRACE_PATH "c:\\KOLVENTrace.txt"
#endif

namespace {

constexpr DWORD kBlankLineGapMs = 100;
constexpr ULONGLONG kDayMs = 86400000;

// Formats into a fixed piece of text; what does not fit is cut, never written past the end.
template <size_t N>
struct FixedText {
  char text[N] = {};
  size_t length = 0;
  void Add(const char* format, ...) MKV_TRACE_FORMAT(2, 3) {
    if (length + 1 >= N) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text + length, N - length, format, args);
    va_end(args);
    if (n > 0) length += static_cast<size_t>(n) < N - length ? static_cast<size_t>(n) : N - 1 - length;
  }
};

}  // namespace

CTraceModule::CTraceModule(DWORD traceFlags, const char* tracePath) : m_writerRef(m_settings) {
  m_settings.traceFlags = traceFlags;
  if (tracePath && MultiByteToWideChar(CP_UTF8, 0, tracePath, -1, m_settings.tracePath, MAX_PATH) <= 0)
    m_settings.tracePath[0] = 0;  // too long or not UTF-8: no trace file
  InitializeCriticalSection(&m_prefixLock);
}

CTraceModule::~CTraceModule() {
  Unload();
  DeleteCriticalSection(&m_prefixLock);
}

void CTraceModule::Unload() {
  m_writerRef.shuttingDown.store(true);
  DetachWriter(m_writerRef);
}

void CTraceModule::Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceV(format, args);
  va_end(args);
}

void CTraceModule::TraceV(const char* format, va_list args) {
  if (!(m_settings.traceFlags & TRACE_ENABLED) || !format) return;
  char message[kTraceMessageSize];
  if (std::vsnprintf(message, sizeof message, format, args) < 0) return;
  TraceWrite(message);
}

void CTraceModule::TraceWrite(const char* text) {
  if (!text) return;
  DWORD flags = m_settings.traceFlags;
  char line[kTraceLineSize];
  const char* out = FormatTracePrefix(line, sizeof line, text);
  if (flags & TRACE_TO_DEBUGGER) OutputDebugStringA(out);
  if (flags & TRACE_TO_FILE) {
    if (CTraceWriter* writer = AttachWriter(m_writerRef, m_settings.tracePath, kTraceWriterLayout))
      AppendText(writer, out, m_settings);
  } else if (flags & TRACE_TO_DEBUGGER) {
    Sleep(0);
  }
}

char* CTraceModule::FormatTracePrefix(char* out, size_t size, const char* text) {
  if (!text || text[0] != '\n' || !out || size == 0) return const_cast<char*>(text);
  size_t newlines = 0;
  while (text[newlines] == '\n') ++newlines;
  DWORD flags = m_settings.traceFlags;

  // The fields first, so that the line ends of a long run of newlines are what gets left out.
  FixedText<kTracePrefixSize> fields;
  if (flags & TRACE_TIME_OF_DAY) {
    EnterCriticalSection(&m_prefixLock);
    ULONGLONG h, m, s, ms;
    if (m_firstLine) {
      GetLocalTime(&m_baseTime);
      m_sinceFirstLine.Restart();
      m_firstLine = false;
      h = m_baseTime.wHour, m = m_baseTime.wMinute, s = m_baseTime.wSecond, ms = m_baseTime.wMilliseconds;
    } else {
      ms = m_baseTime.wMilliseconds + ULONGLONG(m_sinceFirstLine.ElapsedMilliseconds());
      s = m_baseTime.wSecond + ms / 1000;
      ms %= 1000;
      m = m_baseTime.wMinute + s / 60;
      s %= 60;
      h = m_baseTime.wHour + m / 60;
      m %= 60;
      if (h >= 24) h -= 24;
    }
    ULONGLONG t = ((h * 60 + m) * 60 + s) * 1000 + ms;
    if (m_previousLineTime != 0xFFFFFFFF && LONGLONG(t) - LONGLONG(m_previousLineTime) > LONGLONG(kBlankLineGapMs))
      fields.Add("\n");  // a gap of more than 100 ms shows as a blank line
    ULONGLONG inDay = t % kDayMs;
    unsigned hh = unsigned(inDay / 3600000), mm = unsigned(inDay / 60000 % 60), ss = unsigned(inDay / 1000 % 60),
             mmm = unsigned(inDay % 1000);
    if (t > kDayMs)
      fields.Add("+%dd %02u:%02u:%02u.%03u: ", int(t / kDayMs), hh, mm, ss, mmm);
    else
      fields.Add("%02u:%02u:%02u.%03u: ", unsigned(t / 3600000), unsigned(t / 60000 % 60), unsigned(t / 1000 % 60),
                 unsigned(t % 1000));
    m_previousLineTime = static_cast<DWORD>(t);
    LeaveCriticalSection(&m_prefixLock);
  }
  if (flags & TRACE_HANDLE_COUNT) {
    DWORD count = 0;
    fields.Add("%4d ", GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1);
  }
  if (flags & TRACE_THREAD_ID) fields.Add("%08x: ", unsigned(GetCurrentThreadId()));

  FixedText<kTracePrefixSize> prefix;
  size_t room = (kTracePrefixSize - 1 - fields.length) / 2;
  for (size_t i = 0; i < newlines && i < room; ++i) prefix.Add("\r\n");
  prefix.Add("%s", fields.text);
  std::snprintf(out, size, "%s%s", prefix.text, text + newlines);
  return out;
}

namespace {

std::atomic<CTraceModule*> g_thisModule{nullptr};

// Static objects go with the module (at DLL unload, or at exit), and so does the module's
// reference to the shared writer.
struct ModuleUnload {
  ~ModuleUnload() {
    if (CTraceModule* module = g_thisModule.load()) module->Unload();
  }
} g_moduleUnload;

}  // namespace

CTraceModule& ThisTraceModule() {
  // Never destroyed: code may still trace while the module's static objects go away.
  static CTraceModule* module = g_thisModule = new CTraceModule(MKV_TRACE_SETTINGS, MKV_TRACE_PATH);
  return *module;
}

void Trace(const char* format, ...) {
  CTraceModule& module = ThisTraceModule();
  if (!(module.Settings().traceFlags & TRACE_ENABLED) || !format) return;
  va_list args;
  va_start(args, format);
  module.TraceV(format, args);
  va_end(args);
}

void TraceWrite(const char* text) { ThisTraceModule().TraceWrite(text); }

char* FormatTracePrefix(char* out, size_t size, const char* text) {
  return ThisTraceModule().FormatTracePrefix(out, size, text);
}
