#include "common/mf/baseobject.h"

#include "common/mf/modulelock.h"

namespace MediaFoundationSamples {

// One module count for the whole DLL: the one that LockServer changes and DllCanUnloadNow reads.
void BaseObject::LockModule() { MediaFoundationSamples::LockModule(); }

void BaseObject::UnlockModule() { MediaFoundationSamples::UnlockModule(); }

LONG BaseObject::ModuleCount() { return InterlockedCompareExchange(&moduleLockCount, 0, 0); }

}  // namespace MediaFoundationSamples
