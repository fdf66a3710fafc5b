#include "mkv/registrationguard.h"

#include <memory>
#include <new>

#include "mkv/registryhelpers.h"

namespace {

struct FileVersion {
  DWORD mostSignificant;
  DWORD leastSignificant;
};

bool ReadFixedFileVersion(const char* path, FileVersion& version) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return false;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block || !GetFileVersionInfoA(path, handle, size, block.get())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.get(), "\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO))
    return false;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  version = {info->dwFileVersionMS, info->dwFileVersionLS};
  return true;
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// This module's path; false when it cannot be had in full.
bool ModulePath(HMODULE module, char (&path)[MAX_PATH]) {
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut off.
  return length > 0 && length < MAX_PATH;
}

}  // namespace

bool CanRegisterServer(HMODULE module, REFCLSID clsid) {
  char registered[MAX_PATH];
  if (!ReadInprocServerPath(clsid, registered) || !FileExists(registered)) return true;
  char own[MAX_PATH];
  if (!ModulePath(module, own)) return true;  // our own version cannot be read either
  // Registering the same file again is allowed without looking at versions.
  if (lstrcmpiA(registered, own) == 0) return true;

  FileVersion theirs{}, ours{};
  if (!ReadFixedFileVersion(registered, theirs) || !ReadFixedFileVersion(own, ours)) return true;
  // The high halves decide first: 1.10 (0x0001000A) is newer than 1.9 (0x00010009), whatever the
  // low halves hold. Equal versions may register.
  bool registeredIsNewer = theirs.mostSignificant > ours.mostSignificant ||
                           (theirs.mostSignificant == ours.mostSignificant &&
                            theirs.leastSignificant > ours.leastSignificant);
  return !registeredIsNewer;
}

bool CanUnregisterServer(HMODULE module, REFCLSID clsid) {
  char registered[MAX_PATH];
  if (!ReadInprocServerPath(clsid, registered) || !FileExists(registered)) return true;
  char own[MAX_PATH];
  // With its own path unknown the answer is false, unlike in CanRegisterServer.
  return ModulePath(module, own) && lstrcmpiA(registered, own) == 0;
}

bool CanRemoveSharedEntries(REFCLSID clsid) {
  const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  char registered[MAX_PATH];
  return !ReadInprocServerPath(clsid, registered, otherView) || !FileExists(registered);
}
