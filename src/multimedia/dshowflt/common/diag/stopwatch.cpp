/*
 * Restart records a start on both clocks, and a frequency of 0 sends ElapsedMilliseconds to the
 * tick count.
 */
#include "common/diag/stopwatch.h"

namespace {
constexpr LONGLONG kMaxElapsed = 0x7FFFFFFF;
}

void CStopwatch::Restart() {
  LARGE_INTEGER value;
  m_frequency = QueryPerformanceFrequency(&value) ? value.QuadPart : 0;
  m_start = (m_frequency > 0 && QueryPerformanceCounter(&value)) ? value.QuadPart : 0;
  if (m_start == 0) m_frequency = 0;
  m_offset = 0;
  m_startTick = GetTickCount();
}

DWORD CStopwatch::ElapsedMilliseconds() const {
  LARGE_INTEGER now;
  // Unsigned subtraction stays right when the tick count wraps past zero.
  if (m_frequency <= 0 || !QueryPerformanceCounter(&now)) return GetTickCount() - m_startTick;
  LONGLONG ticks = now.QuadPart - m_start + m_offset;
  if (ticks <= 0) return 0;
  // Whole seconds and the rest apart, so that a fast counter cannot overflow the product.
  LONGLONG seconds = ticks / m_frequency;
  if (seconds > kMaxElapsed / 1000) return static_cast<DWORD>(kMaxElapsed);
  // At 10,000,000 ticks per second, 25,000,000 ticks give 2 * 1000 + 5,000,000 * 1000 / 10,000,000
  // = 2500.
  LONGLONG ms = seconds * 1000 + (ticks % m_frequency) * 1000 / m_frequency;
  return static_cast<DWORD>(ms > kMaxElapsed ? kMaxElapsed : ms);
}
