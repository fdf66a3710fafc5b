// A mutex whose lock tries for a short while before it blocks. The platform's queues hold their
// locks for a few instructions while several threads hand items through them; blocking on such
// a brief contention costs a futex call on each side and two context switches.
#pragma once

#include <mutex>

#include "platform/win32.h"

namespace platform::mf {

// Takes `lock` (a lock of a std::mutex, or of anything lockable, not yet held), trying a while
// before it blocks. For a std::mutex that a std::condition_variable waits with: a
// std::condition_variable_any adds a mutex of its own that every notify takes, and that one blocks
// at once.
template <class Lock>
void LockSpinning(Lock& lock) {
  constexpr int kTries = 200;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    YieldProcessor();
  }
  lock.lock();
}

class SpinningMutex {
 public:
  void lock() { LockSpinning(m_mutex); }
  bool try_lock() { return m_mutex.try_lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

}  // namespace platform::mf
