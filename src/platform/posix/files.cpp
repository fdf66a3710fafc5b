/*
 * Carries Win32 file calls over to POSIX descriptors and paths. CreateFileA opens a descriptor and
 * wraps it in a FileObject; the handle-based calls turn the handle back into that object, check
 * its access where they transfer data, and act on the descriptor. Wide-character versions convert
 * the name to UTF-8 and call the narrow ones. Failures of system calls reach the caller as a last
 * error, translated from errno.
 */
#include "platform/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/handle.h"
#include "platform/posix/text.h"

namespace {

// An open file: a descriptor and the access it was opened with. Reads and writes use the
// descriptor's own position, as a Win32 file handle without overlapped I/O does.
class FileObject final : public platform::HandleObject {
 public:
  // Takes ownership of the descriptor, which the destructor closes. The access is the caller's
  // Win32 mask, not the open flags.
  FileObject(int fd, DWORD access) : m_fd(fd), m_access(access) {}
  ~FileObject() override { ::close(m_fd); }
  int fd() const { return m_fd; }
  bool CanRead() const { return (m_access & (GENERIC_READ | GENERIC_ALL)) != 0; }
  bool CanWrite() const { return (m_access & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

 private:
  int m_fd;
  DWORD m_access;
};

// Codes not listed end as ERROR_INVALID_FUNCTION, for example EXDEV when MoveFileExA renames
// across file systems.
DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Call it directly after the failing system call, before anything else can change errno. It
// returns FALSE so that callers can return its result.
BOOL FailWithErrno() {
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

// The length from the first call includes the terminator, so the final resize drops one: "ab"
// gives 3, then 2. Returns false for null and sets no last error itself.
bool Utf8FromWide(LPCWSTR wide, std::string& out) {
  if (!wide) return false;
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return true;
}

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool read = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool write = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  int flags = O_CLOEXEC;
  // With neither access requested the file is opened read-only, yet ReadFile still refuses it,
  // because CanRead looks at the requested mask.
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // Must be asked before open, which may create the file; afterwards the answer would be yes in
  // both cases.
  bool existedBefore = ::access(fileName, F_OK) == 0;
  switch (creationDisposition) {
    // O_EXCL makes open fail if the name exists, which is reported as ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Truncating changes the file, so it needs write access.
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  int fd = ::open(fileName, flags, 0644);
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // POSIX lets a directory be opened for reading, so it has to be turned away here. Opening one
  // for writing already fails with EISDIR, which maps to the same error.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The name disappears at once, but the data stays usable through the descriptor until it is
  // closed.
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ::unlink(fileName);
  auto* file = new FileObject(fd, desiredAccess);
  // As documented: CREATE_ALWAYS and OPEN_ALWAYS report an existing file through the last error.
  bool reportExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
  SetLastError(reportExisting && existedBefore ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file->AsHandle();
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  std::string path;
  if (!Utf8FromWide(fileName, path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path.c_str(), desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes,
                     templateFile);
}

// Reads until the request is filled or the file ends, since one system call may return less. If 10
// bytes are asked for and 4 remain, the result is TRUE with a count of 4; at the end it is TRUE
// with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!f->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (bytesToRead > 0 && !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // -1 stands for the descriptor's own position. With an OVERLAPPED, the offset is joined from its
  // halves (OffsetHigh 1 and Offset 0 mean 4 GiB), and pread leaves the descriptor's position
  // where it was.
  off_t offset = -1;
  if (overlapped) offset = static_cast<off_t>((uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset);
  DWORD total = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (total < bytesToRead) {
    ssize_t n = offset >= 0 ? ::pread(f->fd(), out + total, bytesToRead - total, offset + total)
                            : ::read(f->fd(), out + total, bytesToRead - total);
    if (n < 0) {
      // A signal interrupted the call before it moved any data; try again.
      if (errno == EINTR) continue;
      // Bytes read before the error are still reported.
      if (bytesRead) *bytesRead = total;
      return FailWithErrno();
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = total;
  return TRUE;
}

// Mirrors ReadFile: partial writes are continued from where they stopped, and an OVERLAPPED offset
// goes to pwrite, which doesn't move the descriptor's position.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (bytesToWrite > 0 && !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t offset = -1;
  if (overlapped) offset = static_cast<off_t>((uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset);
  DWORD total = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (total < bytesToWrite) {
    ssize_t n = offset >= 0 ? ::pwrite(f->fd(), in + total, bytesToWrite - total, offset + total)
                            : ::write(f->fd(), in + total, bytesToWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Tells the caller how much reached the file before the error.
      if (bytesWritten) *bytesWritten = total;
      return FailWithErrno();
    }
    total += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = total;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
               : moveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t current = ::lseek(f->fd(), 0, whence == SEEK_SET ? SEEK_SET : whence);
  if (current < 0) return FailWithErrno();
  // Turns the request into an absolute offset: at position 100, FILE_CURRENT with -30 gives 70.
  // Targets past the end are accepted, and the file grows only when something is written there.
  LONGLONG target = (whence == SEEK_SET ? 0 : static_cast<LONGLONG>(current)) + distance.QuadPart;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  off_t result = ::lseek(f->fd(), static_cast<off_t>(target), SEEK_SET);
  if (result < 0) return FailWithErrno();
  if (newPosition) newPosition->QuadPart = result;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  LARGE_INTEGER d;
  // The low half is cast to unsigned so its sign can't overwrite the high half: -1 with a high
  // part of 0 means 4294967295. Without a high part the distance is a signed 32-bit number, and -1
  // means one byte back.
  d.QuadPart = distanceHigh ? (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                            : static_cast<LONGLONG>(distance);
  LARGE_INTEGER result;
  if (!SetFilePointerEx(file, d, &result, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = result.u.HighPart;
  // A valid low half can equal INVALID_SET_FILE_POINTER; the cleared error lets the caller tell
  // that from a failure.
  SetLastError(ERROR_SUCCESS);
  return result.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (::fstat(f->fd(), &st) != 0) return FailWithErrno();
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  // As in SetFilePointer, a low half equal to INVALID_FILE_SIZE is a real size when the last error
  // is ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  return ::fsync(f->fd()) == 0 ? TRUE : FailWithErrno();
}

// Makes the current position the end of the file: at position 40 a 100-byte file is cut to 40,
// while at 200 it grows and the gap reads as zeros.
BOOL SetEndOfFile(HANDLE file) {
  auto* f = platform::HandleAs<FileObject>(file);
  if (!f) return FALSE;
  off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0) return FailWithErrno();
  return ::ftruncate(f->fd(), pos) == 0 ? TRUE : FailWithErrno();
}

BOOL DeleteFileA(LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st;
  if (::stat(fileName, &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ::unlink(fileName) == 0 ? TRUE : FailWithErrno();
}

BOOL DeleteFileW(LPCWSTR fileName) {
  std::string path;
  if (!Utf8FromWide(fileName, path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return DeleteFileA(path.c_str());
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
  if (!existingName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Only allowed for administrators on Windows; there is no reboot to wait for here.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A null new name deletes the file right away. The delay flag is tested earlier, so a deletion
  // meant for the next restart is refused instead of done now.
  if (!newName) return DeleteFileA(existingName);
  // rename replaces an existing file without asking, so the missing flag has to be enforced
  // beforehand.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::access(newName, F_OK) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  return ::rename(existingName, newName) == 0 ? TRUE : FailWithErrno();
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (!pathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(pathName, 0755) == 0) return TRUE;
  // Handled apart because ErrorFromErrno would report ERROR_FILE_EXISTS, while callers that accept
  // an existing directory test for ERROR_ALREADY_EXISTS.
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  return FailWithErrno();
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
  if (!pathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A directory with entries is left alone and fails with ERROR_DIR_NOT_EMPTY.
  return ::rmdir(pathName) == 0 ? TRUE : FailWithErrno();
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  struct stat st;
  if (!fileName || ::stat(fileName, &st) != 0) {
    SetLastError(fileName ? ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Looks at the owner's write bit, not at whether this process may write. FILE_ATTRIBUTE_NORMAL
  // is returned only when no other attribute applies.
  DWORD attributes = (st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  std::string path;
  if (!Utf8FromWide(fileName, path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(path.c_str());
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  DWORD needed = static_cast<DWORD>(path.size());
  // The two results differ by the terminator. "/tmp/" returns 5 once copied and needs a buffer of
  // 6; a buffer of 5 gets the answer 6 and is left untouched.
  if (!buffer || bufferLength <= needed) return needed + 1;  // size needed, with the terminator
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return needed;
}

// With a nonzero unique the name is only composed, and no file is made or checked for. With 0,
// numbers are tried until one names a new file, which is left behind empty to hold the name.
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
  // Starting from the process id makes it likelier that processes begin at different numbers; the
  // atomic step gives threads different ones.
  static std::atomic<UINT> counter{static_cast<UINT>(::getpid())};
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = pathName;
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  std::string prefix = prefixString ? std::string(prefixString).substr(0, 3) : std::string();
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    UINT number = unique ? unique : (counter.fetch_add(1) & 0xFFFF);
    // Zero is the failure result, so it can't be used as a number.
    if (number == 0) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", number);
    // Folder "/tmp", prefix "abcd" and number 0x1A2B give "/tmp/abc1A2B.TMP".
    std::string name = base + prefix + hex + ".TMP";
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    if (unique) {
      std::memcpy(tempFileName, name.c_str(), name.size() + 1);
      return unique;
    }
    // O_EXCL tests and creates in one step, so two callers can't both get the same name.
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(tempFileName, name.c_str(), name.size() + 1);
      return number;
    }
    // Only a name already taken is worth another number; other errors, such as a missing folder,
    // would repeat.
    if (errno != EEXIST) {
      FailWithErrno();
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
