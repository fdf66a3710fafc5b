// Kernel object handles of the platform layer. A HANDLE points at a HandleObject; CloseHandle
// deletes it. Files, mappings, timers and the like derive from it in their own sources.
#pragma once

#include "platform/posix/types.h"

namespace platform {

class HandleObject {
 public:
  HandleObject();
  virtual ~HandleObject();
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  // Returns the object behind a handle if it is a live handle of this layer, else null.
  static HandleObject* FromHandle(HANDLE handle);
  HANDLE AsHandle() { return static_cast<HANDLE>(this); }

  // Number of handles open in the process (GetProcessHandleCount reports it).
  static LONG OpenCount();

 private:
  uint32_t m_magic;
};

// Looks up a handle as a given kind of object; null (and ERROR_INVALID_HANDLE) if it is not one.
template <class T>
T* HandleAs(HANDLE handle) {
  T* object = dynamic_cast<T*>(HandleObject::FromHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace platform
