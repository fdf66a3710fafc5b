/*
 * Keeps one atomic count for the module, moved by BaseObject's constructor and destructor.
 */
#include "common/mf/baseobject.h"

namespace MediaFoundationSamples {

namespace {
LONG volatile g_moduleCount = 0;
}  // namespace

void BaseObject::LockModule() { InterlockedIncrement(&g_moduleCount); }

void BaseObject::UnlockModule() { InterlockedDecrement(&g_moduleCount); }

// Swapping 0 for 0 leaves the count unchanged, so this is purely an atomic read.
LONG BaseObject::ModuleCount() { return InterlockedCompareExchange(&g_moduleCount, 0, 0); }

}  // namespace MediaFoundationSamples
