#include "platform/posix/perf_time.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace {

constexpr LONGLONG kCounterFrequency = 10000000;  // 100-ns ticks, as current Windows reports

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  y -= m <= 2;
  LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

void CivilFromMilliseconds(LONGLONG ms, SYSTEMTIME& out) {
  LONGLONG days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  LONGLONG inDay = ms - days * 86400000;
  LONGLONG z = days + 719468;
  LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  LONGLONG y = static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2);
  out.wYear = static_cast<WORD>(y);
  out.wMonth = static_cast<WORD>(m);
  out.wDay = static_cast<WORD>(d);
  out.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  out.wHour = static_cast<WORD>(inDay / 3600000);
  out.wMinute = static_cast<WORD>(inDay / 60000 % 60);
  out.wSecond = static_cast<WORD>(inDay / 1000 % 60);
  out.wMilliseconds = static_cast<WORD>(inDay % 1000);
}

// The frozen clock of the test hooks: local time as milliseconds since 1970 (no zone) and the
// counter value at that moment.
struct FrozenClock {
  std::mutex lock;
  std::atomic<bool> frozen{false};  // read without the lock on the running path
  LONGLONG localMs = 0;
  LONGLONG counter = 0;
};

FrozenClock& Frozen() {
  static FrozenClock* clock = new FrozenClock;  // never destroyed: clocks may be read during exit
  return *clock;
}

LONGLONG RunningCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec / 100;
}

// The counter continues from where a thawed clock stopped, so it never goes back.
std::atomic<LONGLONG> g_counterShift{0};

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  FrozenClock& f = Frozen();
  if (!f.frozen.load()) {
    count->QuadPart = RunningCounter() + g_counterShift.load();
    return TRUE;
  }
  std::lock_guard<std::mutex> guard(f.lock);
  count->QuadPart = f.frozen ? f.counter : RunningCounter() + g_counterShift.load();
  return TRUE;
}

void GetLocalTime(LPSYSTEMTIME localTime) {
  if (!localTime) return;
  if (FrozenClock& f = Frozen(); f.frozen.load()) {
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.frozen) {
      CivilFromMilliseconds(f.localMs, *localTime);
      return;
    }
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  localTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  localTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  localTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  localTime->wDay = static_cast<WORD>(local.tm_mday);
  localTime->wHour = static_cast<WORD>(local.tm_hour);
  localTime->wMinute = static_cast<WORD>(local.tm_min);
  localTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap seconds
  localTime->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}

namespace platform {

void FreezeClock(const SYSTEMTIME& now) {
  FrozenClock& f = Frozen();
  std::lock_guard<std::mutex> guard(f.lock);
  if (!f.frozen) f.counter = RunningCounter() + g_counterShift.load();
  f.localMs = DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 86400000 +
              ((LONGLONG(now.wHour) * 60 + now.wMinute) * 60 + now.wSecond) * 1000 + now.wMilliseconds;
  f.frozen = true;  // last, so that a reader that sees it finds the values
}

void AdvanceFrozenClock(ULONGLONG milliseconds) {
  FrozenClock& f = Frozen();
  std::lock_guard<std::mutex> guard(f.lock);
  if (!f.frozen) return;
  f.localMs += static_cast<LONGLONG>(milliseconds);
  f.counter += static_cast<LONGLONG>(milliseconds) * (kCounterFrequency / 1000);
}

void ThawClock() {
  FrozenClock& f = Frozen();
  std::lock_guard<std::mutex> guard(f.lock);
  if (!f.frozen) return;
  LONGLONG shift = f.counter - RunningCounter();
  g_counterShift.store(shift > 0 ? shift : 0);
  f.frozen = false;
}

}  // namespace platform
