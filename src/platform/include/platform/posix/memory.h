// The COM task allocator for non-Windows hosts.
#pragma once

#include "platform/posix/types.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

namespace platform {
// Test hook: the next `count` CoTaskMemAlloc/CoTaskMemRealloc calls fail (return null).
void FailNextTaskAllocations(int count);
}  // namespace platform
