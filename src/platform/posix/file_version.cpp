/*
 * Answers version queries from a table of paths that SetFileVersion fills, instead of reading
 * resources from the files. A caller asks GetFileVersionInfoSizeA for the size, has
 * GetFileVersionInfoA fill a buffer of its own, and passes that to VerQueryValueA. The first two
 * also require the file to exist on disk, so a table entry alone isn't enough. One lock guards the
 * table, and results are copied out under it.
 */
#include "platform/posix/file_version.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/posix/files.h"

namespace {

// The version block handed out: a tag and its own length ahead of the fixed information, so
// VerQueryValueA can tell a block of ours (and a truncated one) from other memory.
constexpr DWORD kBlockTag = 0x4B564D42;  // "BMVK"
struct VersionBlock {
  DWORD tag;
  DWORD length;
  VS_FIXEDFILEINFO fixed;
};

struct FileVersions {
  std::mutex lock;
  std::map<std::string, VS_FIXEDFILEINFO> versions;
};

FileVersions& TheFileVersions() {
  static FileVersions* versions = new FileVersions();
  return *versions;
}

// Matches the exact spelling: "a.dll" and "./a.dll" are different keys. Sets no last error; the
// callers do.
bool Find(LPCSTR fileName, VS_FIXEDFILEINFO& fixed) {
  if (!fileName) return false;
  FileVersions& v = TheFileVersions();
  std::lock_guard<std::mutex> guard(v.lock);
  auto it = v.versions.find(fileName);
  if (it == v.versions.end()) return false;
  fixed = it->second;
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  if (!fileName || GetFileAttributesA(fileName) == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  VS_FIXEDFILEINFO fixed;
  if (!Find(fileName, fixed)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!fileName || GetFileAttributesA(fileName) == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  VersionBlock block{kBlockTag, sizeof(VersionBlock), {}};
  if (!Find(fileName, block.fixed)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // A short buffer still succeeds but records its real length, by which VerQueryValueA later
  // refuses the block.
  if (size < sizeof(VersionBlock)) block.length = size;
  std::memcpy(data, &block, size < sizeof(VersionBlock) ? size : sizeof(VersionBlock));
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer || !length) return FALSE;
  const auto* header = static_cast<const BYTE*>(block);
  DWORD tag = 0, blockLength = 0;
  // Copied rather than read through a cast, since the caller's buffer may have any alignment.
  std::memcpy(&tag, header, sizeof(tag));
  std::memcpy(&blockLength, header + sizeof(tag), sizeof(blockLength));
  if (tag != kBlockTag || blockLength < sizeof(VersionBlock)) return FALSE;
  // Only the root block is offered, not string tables or translations. The pointer returned lies
  // inside the caller's block and lasts as long as that does.
  if (std::strcmp(subBlock, "\\") != 0) return FALSE;
  *buffer = const_cast<BYTE*>(header + offsetof(VersionBlock, fixed));
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

namespace platform {

// Replaces any earlier entry for the path. Each DWORD packs two numbers, the high word first: a
// versionMS of 0x00020005 means 2.5. File and product version are set alike.
void SetFileVersion(const char* path, DWORD versionMS, DWORD versionLS) {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = fixed.dwProductVersionMS = versionMS;
  fixed.dwFileVersionLS = fixed.dwProductVersionLS = versionLS;
  FileVersions& v = TheFileVersions();
  std::lock_guard<std::mutex> guard(v.lock);
  v.versions[path] = fixed;
}

void ClearFileVersions() {
  FileVersions& v = TheFileVersions();
  std::lock_guard<std::mutex> guard(v.lock);
  v.versions.clear();
}

}  // namespace platform
