// The module-wide object count. Every living COM object of the module (through BaseObject) and
// every LockServer(TRUE) holds one; DllCanUnloadNow lets the DLL go only when it is zero.
#pragma once

#include "platform/win32.h"

namespace MediaFoundationSamples {

// One definition for the whole module (an inline variable); changed only atomically.
inline LONG volatile moduleLockCount = 0;

inline void LockModule() { InterlockedIncrement(&moduleLockCount); }
inline void UnlockModule() { InterlockedDecrement(&moduleLockCount); }

}  // namespace MediaFoundationSamples
