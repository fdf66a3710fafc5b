#include "platform/posix/sync.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace {

// A critical section: the owning thread's id and how often it has entered, over a mutex that
// waiters block on. The owner re-enters without an atomic operation, and a waiter that spins
// only reads the owner until the section looks free, so neither writes to the lock's cache line
// while another thread holds it.
struct CriticalSectionState {
  std::atomic<DWORD> owner{0};  // 0: free (thread ids are never 0)
  DWORD recursion = 0;          // the owner's only
  std::mutex mutex;
};

static_assert(sizeof(CriticalSectionState) <= sizeof(CRITICAL_SECTION::storage), "critical section storage");
static_assert(alignof(CriticalSectionState) <= 16, "critical section alignment");

CriticalSectionState* StateOf(LPCRITICAL_SECTION cs) {
  return std::launder(reinterpret_cast<CriticalSectionState*>(cs->storage));
}

thread_local DWORD t_lastError = 0;

constexpr int kEnterSpins = 2000;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  new (cs->storage) CriticalSectionState();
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
  CriticalSectionState* state = StateOf(cs);
  const DWORD self = GetCurrentThreadId();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return;
  }
  bool entered = false;
  for (int spin = 0; spin < kEnterSpins && !entered; ++spin) {
    if (state->owner.load(std::memory_order_relaxed) == 0)
      entered = state->mutex.try_lock();
    else
      YieldProcessor();
  }
  if (!entered) state->mutex.lock();
  state->owner.store(self, std::memory_order_relaxed);
  state->recursion = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSectionState* state = StateOf(cs);
  const DWORD self = GetCurrentThreadId();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return TRUE;
  }
  if (!state->mutex.try_lock()) return FALSE;
  state->owner.store(self, std::memory_order_relaxed);
  state->recursion = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  CriticalSectionState* state = StateOf(cs);
  if (--state->recursion > 0) return;
  state->owner.store(0, std::memory_order_relaxed);
  state->mutex.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs->initialized) {
    StateOf(cs)->~CriticalSectionState();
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

unsigned platform::UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}
