// BaseObject: every COM object of the module that keeps the DLL loaded derives from it. The
// module-wide object count goes up with each construction and down with each destruction;
// the class factory's LockServer moves the same count, and DllCanUnloadNow answers S_OK only
// when it is zero.
#pragma once

#include "platform/win32.h"

namespace MediaFoundationSamples {

class BaseObject {
 public:
  BaseObject() { LockModule(); }
  virtual ~BaseObject() { UnlockModule(); }
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  // The module's count of live objects and server locks (changed atomically).
  static void LockModule();
  static void UnlockModule();
  static LONG ModuleCount();
};

}  // namespace MediaFoundationSamples
