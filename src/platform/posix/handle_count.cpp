// The current process's handle count.
#include "platform/posix/handle.h"
#include "platform/posix/kernel_objects.h"

// The count covers live HandleObjects, not file descriptors. Only the value GetCurrentProcess
// returns is accepted as the process.
BOOL GetProcessHandleCount(HANDLE process, PDWORD handleCount) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!handleCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *handleCount = static_cast<DWORD>(platform::HandleObject::OpenCount());
  return TRUE;
}
