// Module file names for non-Windows hosts. A module handle here is any value a test names: the
// test says which file stands behind it. The null handle is the running executable unless a
// test names another file for it.
#pragma once

#include "platform/posix/types.h"

// As documented: the full path, zero-terminated; a buffer too small receives the truncated,
// terminated path, the call returns the buffer size and the last error is
// ERROR_INSUFFICIENT_BUFFER. An unknown handle gives 0 and ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace platform {
// Test hooks: the file behind a module handle, and forgetting every such setting.
void SetModuleFileName(HMODULE module, const char* path);
void ClearModuleFileNames();
}  // namespace platform
