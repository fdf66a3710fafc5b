// A mutex whose lock tries for a short while before it blocks. The platform's queues hold their
// locks for a few instructions while several threads hand items through them; blocking on such
// a brief contention costs a futex call on each side and two context switches.
#pragma once

#include <mutex>

#include "platform/win32.h"

namespace platform::mf {

class SpinningMutex {
 public:
  void lock() {
    for (int i = 0; i < kTries; ++i) {
      if (m_mutex.try_lock()) return;
      YieldProcessor();
    }
    m_mutex.lock();
  }
  bool try_lock() { return m_mutex.try_lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  static constexpr int kTries = 200;
  std::mutex m_mutex;
};

}  // namespace platform::mf
