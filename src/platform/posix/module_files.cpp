/*
 * Keeps a table from module handles to UTF-8 paths and answers file name queries from it in narrow
 * or UTF-16 form. Both queries resolve the handle through the same lookup, which falls back to the
 * running executable for a null handle, and then apply the same rules for a short buffer. The
 * table is filled and emptied through the platform functions at the end, and one mutex guards it.
 */
#include "platform/posix/module_files.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/posix/text.h"

namespace {

struct ModuleFiles {
  std::mutex lock;
  std::map<HMODULE, std::string> paths;
};

// Allocated once and never freed, so a query made while the process exits still finds a valid lock
// and map.
ModuleFiles& TheModuleFiles() {
  static ModuleFiles* files = new ModuleFiles();
  return *files;
}

// The table is asked first, so a path registered for the null handle wins over the executable's
// own. An unregistered non-null handle fails.
bool PathOf(HMODULE module, std::string& path) {
  ModuleFiles& files = TheModuleFiles();
  {
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.paths.find(module);
    if (it != files.paths.end()) {
      path = it->second;
      return true;
    }
  }
  if (module != nullptr) return false;
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  // readlink does not terminate its result, so the length comes from n.
  path.assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::string path;
  if (!PathOf(module, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (size == 0 || !fileName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  // The last error must be reset, because the return value alone is ambiguous. A 10-character path
  // returns 10 with size 11, where it fits, and also with size 10, where it is cut to 9 characters
  // plus terminator.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::string path;
  if (!PathOf(module, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  int needed = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);  // with terminator
  if (needed <= 0) return 0;
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), needed);
  // Lengths from here on count UTF-16 units, not bytes of the stored path: "é" takes two bytes
  // there but one unit here.
  DWORD length = static_cast<DWORD>(needed - 1);
  if (size == 0 || !fileName) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (length >= size) {
    std::memcpy(fileName, wide.data(), (size - 1) * sizeof(WCHAR));
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, wide.data(), (length + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return length;
}

namespace platform {

void SetModuleFileName(HMODULE module, const char* path) {
  ModuleFiles& files = TheModuleFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  files.paths[module] = path ? path : "";
}

void ClearModuleFileNames() {
  ModuleFiles& files = TheModuleFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  files.paths.clear();
}

}  // namespace platform
