/*
 * Serves COM task memory from the C allocator, with a countdown that makes upcoming requests fail
 * on demand.
 */
#include "platform/posix/memory.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> g_failAllocations{0};

bool ShouldFail() {
  int n = g_failAllocations.load();
  while (n > 0)
    if (g_failAllocations.compare_exchange_weak(n, n - 1)) return true;
  return false;
}
}  // namespace

namespace platform {
void FailNextTaskAllocations(int count) { g_failAllocations.store(count); }
}  // namespace platform

LPVOID CoTaskMemAlloc(SIZE_T size) {
  if (ShouldFail()) return nullptr;
  // A zero size asks for one byte, so null here always means failure.
  return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (ShouldFail()) return nullptr;
  // Avoids realloc with size 0, which may free the block.
  return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }
