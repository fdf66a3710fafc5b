/*
 * Maps the Win32 lock, last-error, sleep, tick and id calls onto the C++ standard library and
 * POSIX. A critical section is a std::recursive_mutex built inside the caller's own structure, so
 * it must be initialized before it is entered and left before it is deleted. The last error is
 * kept per thread, so a failure on one thread doesn't disturb another's value.
 */
#include "platform/posix/sync.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace {

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage), "critical section storage");
static_assert(alignof(std::recursive_mutex) <= 16, "critical section alignment");

// The mutex comes from placement new in the storage, so std::launder is needed to reach it through
// a pointer to those bytes.
std::recursive_mutex* MutexOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage)); }

thread_local DWORD t_lastError = 0;

constexpr int kEnterSpins = 2000;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  new (cs->storage) std::recursive_mutex();
  cs->initialized = 1;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

// As on Windows, a waiter spins briefly before it sleeps: the locks of the product guard short
// stretches, and sleeping on each brief contention costs two context switches.
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  std::recursive_mutex* mutex = MutexOf(cs);
  for (int spin = 0; spin < kEnterSpins; ++spin) {
    if (mutex->try_lock()) return;
    YieldProcessor();
  }
  mutex->lock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return MutexOf(cs)->try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { MutexOf(cs)->unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  // Clearing the flag makes a second delete do nothing instead of destroying the mutex twice.
  if (cs->initialized) {
    MutexOf(cs)->~recursive_mutex();
    cs->initialized = 0;
  }
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The nanoseconds are cut down to whole milliseconds: 12 s and 345999999 ns give 12345.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD GetCurrentThreadId() {
  // Small, stable, non-zero numbers per thread, like Windows thread ids.
  static std::atomic<DWORD> next{1};
  // Drawn at a thread's first call: the first thread to ask gets 4, the next 8.
  thread_local DWORD id = next.fetch_add(1) * 4;
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
