#include "allocation_faults.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_filterLock;
std::shared_ptr<const MfAllocationFaultFilter> g_filter;
std::atomic<bool> g_filterSet{false};  // the common case, no filter, takes no lock

}  // namespace

void SetMfAllocationFaultFilter(MfAllocationFaultFilter fail) {
  std::lock_guard guard(g_filterLock);
  g_filter = fail ? std::make_shared<const MfAllocationFaultFilter>(std::move(fail)) : nullptr;
  g_filterSet = g_filter != nullptr;
}

namespace mf {

bool AllocationFails(MfAllocation what) {
  if (!g_filterSet) return false;
  std::shared_ptr<const MfAllocationFaultFilter> filter;
  {
    std::lock_guard guard(g_filterLock);
    filter = g_filter;
  }
  return filter && (*filter)(what);  // outside the lock: the filter may take its own
}

}  // namespace mf
}  // namespace platform
