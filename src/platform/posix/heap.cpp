// The process heap: malloc underneath, with a small header that keeps each block's size so that
// HeapSize and the zeroing of grown blocks work as documented.
#include "platform/posix/heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The alignment pads the header to 16 bytes, so the caller's pointer is as well aligned, up to 16,
// as the one malloc returned.
struct alignas(16) BlockHeader {
  SIZE_T size;
};

// Any distinct non-null value serves as the handle; it is never dereferenced.
int g_processHeapTag;
std::atomic<int> g_failAllocations{0};

// Uses up one requested failure: after a count of 2, two checks report failure and the third does
// not. A failed exchange reloads n, so competing threads cannot take the same failure twice.
bool ShouldFail() {
  int n = g_failAllocations.load();
  while (n > 0)
    if (g_failAllocations.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

bool IsProcessHeap(HANDLE heap) {
  if (heap == static_cast<HANDLE>(&g_processHeapTag)) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

// Valid only for non-null pointers that came from HeapAlloc or HeapReAlloc, since it simply steps
// back over the header.
BlockHeader* HeaderOf(LPCVOID block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(const_cast<LPVOID>(block)) - sizeof(BlockHeader));
}

}  // namespace

namespace platform {
void FailNextHeapAllocations(int count) { g_failAllocations.store(count); }
}  // namespace platform

HANDLE GetProcessHeap() { return static_cast<HANDLE>(&g_processHeapTag); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!IsProcessHeap(heap)) return nullptr;
  // The size test keeps the addition of the header from wrapping to a tiny allocation.
  if (ShouldFail() || bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->size = bytes;
  if (flags & HEAP_ZERO_MEMORY) std::memset(header + 1, 0, bytes);
  return header + 1;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (!IsProcessHeap(heap)) return nullptr;
  if (!block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BlockHeader* header = HeaderOf(block);
  // Read before realloc, which may move or release the old header; the zeroing below needs the old
  // size.
  SIZE_T old = header->size;
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (bytes > old) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Only the recorded size shrinks. After going from 100 to 40 bytes in place, a request for 100
    // in place is refused, as 100 > 40.
    header->size = bytes;
    return block;
  }
  if (ShouldFail() || bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* grown = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
  if (!grown) {  // the old block stays valid, as documented
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  grown->size = bytes;
  // Clears just the added tail: growing from 40 to 100 bytes zeroes bytes 40 to 99.
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old) std::memset(reinterpret_cast<unsigned char*>(grown + 1) + old, 0, bytes - old);
  return grown + 1;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (!IsProcessHeap(heap)) return FALSE;
  // Freeing null succeeds and does nothing; it must skip HeaderOf, which would form a bogus
  // address.
  if (block) std::free(HeaderOf(block));
  return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block) {
  if (!IsProcessHeap(heap) || !block) return static_cast<SIZE_T>(-1);
  return HeaderOf(block)->size;
}
