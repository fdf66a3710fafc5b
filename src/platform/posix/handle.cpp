#include "platform/posix/handle.h"

#include <mutex>
#include <unordered_set>

#include "platform/posix/sync.h"

namespace platform {
namespace {

constexpr uint32_t kLiveMagic = 0x48444C45;  // "HDLE"

// Every live handle is registered, so that a stale or invented handle value is refused
// instead of being dereferenced.
struct Registry {
  std::mutex lock;
  std::unordered_set<const HandleObject*> live;
};

Registry& Handles() {
  static Registry* registry = new Registry;  // never destroyed: handles may close during exit
  return *registry;
}

}  // namespace

HandleObject::HandleObject() : m_magic(kLiveMagic) {
  Registry& r = Handles();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live.insert(this);
}

HandleObject::~HandleObject() {
  Registry& r = Handles();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live.erase(this);
  m_magic = 0;
}

HandleObject* HandleObject::FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) return nullptr;
  Registry& r = Handles();
  std::lock_guard<std::mutex> guard(r.lock);
  auto* object = static_cast<HandleObject*>(handle);
  if (r.live.count(object) == 0 || object->m_magic != kLiveMagic) return nullptr;
  return object;
}

LONG HandleObject::OpenCount() {
  Registry& r = Handles();
  std::lock_guard<std::mutex> guard(r.lock);
  return static_cast<LONG>(r.live.size());
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
  // -1 is also the current process's pseudo handle, which closes without effect on Windows.
  if (handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) return TRUE;
  platform::HandleObject* object = platform::HandleObject::FromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}
