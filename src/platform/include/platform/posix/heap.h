// The process heap for non-Windows hosts: memory that any code of the process may grow and free.
#pragma once

#include "platform/posix/types.h"

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

HANDLE GetProcessHeap();
// As documented: HEAP_ZERO_MEMORY zeroes new memory (also the grown part on HeapReAlloc);
// HeapReAlloc with HEAP_REALLOC_IN_PLACE_ONLY fails unless the block keeps its address.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

namespace platform {
// Test hook: the next `count` HeapAlloc/HeapReAlloc calls fail (return null).
void FailNextHeapAllocations(int count);
}  // namespace platform
