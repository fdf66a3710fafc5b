// AutoLock: holds a critical section for the life of a scope.
#pragma once

#include "platform/win32.h"

namespace MediaFoundationSamples {

class AutoLock {
 public:
  explicit AutoLock(CRITICAL_SECTION& lock) : m_lock(&lock) { EnterCriticalSection(m_lock); }
  ~AutoLock() { LeaveCriticalSection(m_lock); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

}  // namespace MediaFoundationSamples
