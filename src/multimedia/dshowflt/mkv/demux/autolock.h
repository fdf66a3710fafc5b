// The demux core's locks: CCritSec owns a critical section, CAutoLock holds one for a scope (the
// common AutoLock, taking the section as CCritSec::get() hands it out).
#pragma once

#include "common/mf/autolock.h"
#include "platform/win32.h"

class CAutoLock : public MediaFoundationSamples::AutoLock {
 public:
  explicit CAutoLock(CRITICAL_SECTION* lock) : AutoLock(*lock) {}
};

// A critical section that lives as long as its owner.
class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&m_section); }
  ~CCritSec() { DeleteCriticalSection(&m_section); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  CRITICAL_SECTION* get() { return &m_section; }

 private:
  CRITICAL_SECTION m_section;
};
