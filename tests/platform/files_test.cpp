// The Win32 file functions the reader adapters and the font installer use. Built natively and
// for Windows (run under Wine), so the expectations are the platform's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

// The helpers use EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. The path comes back with a trailing separator, so a file name can be appended directly.
std::string TempDirectory() {
  char path[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, path);
  EXPECT_GT(n, 0u);
  // A result above the buffer size would be the length needed, with no path stored. On success the
  // count leaves out the terminator.
  EXPECT_LT(n, static_cast<DWORD>(MAX_PATH));
  return std::string(path, n);
}

// Passing 0 as the unique number makes the call create an empty file, which the caller has to
// delete.
std::string NewTempFile(const char* prefix) {
  char name[MAX_PATH];
  EXPECT_NE(GetTempFileNameA(TempDirectory().c_str(), prefix, 0, name), 0u);
  return name;
}

}  // namespace

TEST(Files, WriteReadSeekAndShortReadAtTheEnd) {
  std::string path = NewTempFile("mkv");
  // CREATE_ALWAYS accepts the file NewTempFile has already made and empties it, so the size below
  // counts just this test's bytes.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const char data[] = "0123456789";
  DWORD written = 0;
  // Ten bytes leave out the array's terminator.
  ASSERT_TRUE(WriteFile(file, data, 10, &written, nullptr));
  EXPECT_EQ(written, 10u);

  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);

  // Writing left the position at 10, so it has to be moved back before anything can be read.
  LARGE_INTEGER to, now;
  to.QuadPart = 6;
  ASSERT_TRUE(SetFilePointerEx(file, to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 6);
  char buffer[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));  // only 4 remain: success, short
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, read), "6789");
  ASSERT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));  // at the end: success, nothing
  EXPECT_EQ(read, 0u);

  // Measured from the end: 10 - 2 = 8.
  to.QuadPart = -2;
  ASSERT_TRUE(SetFilePointerEx(file, to, &now, FILE_END));
  EXPECT_EQ(now.QuadPart, 8);
  // From the beginning this would land before byte 0, which is refused with its own error code.
  to.QuadPart = -20;
  EXPECT_FALSE(SetFilePointerEx(file, to, &now, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // The file was opened with no sharing, so on Windows it cannot be deleted until this handle is
  // closed.
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Files, OpeningFailuresAndInvalidHandles) {
  std::string missing = TempDirectory() + "mkv-no-such-file.mkv";
  HANDLE file = CreateFileA(missing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  // The last error is read straight after the failing call, before another call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  char buffer[4];
  DWORD read = 123;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 4, &read, nullptr));
  EXPECT_FALSE(GetFileSizeEx(INVALID_HANDLE_VALUE, nullptr));

  std::string path = NewTempFile("mkv");
  HANDLE readOnly = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The file exists and is open, but the handle was requested with GENERIC_READ alone, so the
  // write is refused.
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(readOnly);
  DeleteFileA(path.c_str());
}

TEST(Files, WideNamesOpenTheSameFile) {
  std::string path = NewTempFile("mkv");
  WCHAR wide[MAX_PATH];
  // A length of -1 converts up to and including the terminator, so the wide name is ready to use.
  ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH), 0);
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The open succeeds and still sets this code, which shows that the wide name reached the file
  // created under the narrow one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // made by GetTempFileNameA
  CloseHandle(file);
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(wide));
  // Deleted by its wide name and looked up by its narrow one, so both must mean the same file.
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, TempNamesAndMoves) {
  std::string dir = TempDirectory();
  char name[MAX_PATH];
  // The prefix is deliberately longer than three characters to show that the rest is dropped.
  UINT number = GetTempFileNameA(dir.c_str(), "g_font", 0, name);
  ASSERT_NE(number, 0u);
  std::string created = name;
  // The name is the directory, the first three characters of the prefix, hex digits, ".TMP".
  EXPECT_EQ(created.compare(0, dir.size(), dir), 0) << created;
  EXPECT_EQ(created.substr(dir.size(), 3), "g_f");
  std::string extension = created.substr(created.size() - 4);
  EXPECT_TRUE(extension == ".TMP" || extension == ".tmp") << created;  // Wine writes it in lower case
  EXPECT_NE(GetFileAttributesA(created.c_str()), INVALID_FILE_ATTRIBUTES) << "unique 0 creates the file";

  char other[MAX_PATH];
  // This file serves as an existing target for the moves below.
  ASSERT_NE(GetTempFileNameA(dir.c_str(), "mkv", 0, other), 0u);
  EXPECT_STRNE(name, other);
  // The refused move must leave the source in place, since the next line moves it again with
  // replacement allowed.
  EXPECT_FALSE(MoveFileExA(created.c_str(), other, 0));  // the target exists
  EXPECT_TRUE(MoveFileExA(created.c_str(), other, MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributesA(created.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileA(other));
}
