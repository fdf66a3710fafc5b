// The allocation fault hook of MFCreateMemoryBuffer and MFCreateSample (SetMfAllocationFaultFilter).
#pragma once

#include "platform/win32.h"

namespace platform::mf {
// True when a test's filter wants this allocation to fail; false while no filter is set.
bool AllocationFails(MfAllocation what);
}  // namespace platform::mf
