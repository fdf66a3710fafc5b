// CFileReader: positioned reads through a Win32 file handle.
#include "mkv/mfsource/filereader.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Sharing is limited to reading, so the file cannot be written or deleted while the reader holds
// the handle.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                     nullptr);
}

}  // namespace

TEST(CFileReader, ReadsAtAbsolutePositionsAndShortAtTheEnd) {
  test_support::TempDir dir;
  HANDLE file = OpenForReading(dir.Write("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The reader takes over the handle and starts with one reference. It is freed by the final
  // Release, so the test must not delete it or close the handle itself.
  CFileReader* reader = new CFileReader(file);

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 10);
  EXPECT_EQ(available, 10);
  EXPECT_EQ(reader->Length(nullptr, &available), S_OK);

  BYTE buffer[8] = {};
  EXPECT_EQ(reader->SyncRead(6, 2, buffer), S_OK);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(reader->SyncRead(1, 1, buffer), S_OK);  // backwards: positions are absolute
  EXPECT_EQ(buffer[0], 1);
  // Only bytes 7, 8 and 9 exist, so three of the eight are stored and S_FALSE reports the short
  // read.
  EXPECT_EQ(reader->SyncRead(7, 8, buffer), S_FALSE);  // across the end: what is there
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(reader->SyncRead(10, 1, buffer), S_FALSE);

  QWORD at = 0;
  EXPECT_EQ(reader->Seek(0, 4, 0, &at), S_OK);
  EXPECT_EQ(at, 4u);
  // Origin 1 moves from the current position: 4 + 2 = 6. Origin 2, the end of the file, is
  // refused.
  EXPECT_EQ(reader->Seek(1, 2, 0, &at), S_OK);
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(reader->Seek(2, 0, 0, &at), E_INVALIDARG);
  // SetPointer takes the distance first and the origin second, the reverse of Seek.
  EXPECT_EQ(reader->SetPointer(3, 0, &at), S_OK);
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(reader->SetPointer(1, 1, nullptr), S_OK);
  EXPECT_EQ(reader->SetPointer(0, 2, nullptr), E_INVALIDARG);

  EXPECT_EQ(reader->BeginFlush(), E_NOINTERFACE);
  EXPECT_EQ(reader->SyncReadAligned(nullptr), E_NOTIMPL);
  // Starts out non-null, so the check below proves that a refused query clears the output.
  void* other = &at;
  EXPECT_EQ(reader->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  EXPECT_EQ(reader->AddRef(), 2u);
  EXPECT_EQ(reader->Release(), 1u);
  EXPECT_EQ(reader->Release(), 0u);  // closes the handle
}

// A reader over a file that could not be opened fails instead of answering S_OK with nothing.
TEST(CFileReader, WithoutAHandleEveryAccessFails) {
  CFileReader* reader = new CFileReader(INVALID_HANDLE_VALUE);
  // These starting values are markers: a failing read or length query must leave the buffer and
  // the total as they were.
  BYTE buffer[4] = {0xEE};
  LONGLONG total = 77;
  QWORD at = 5;
  EXPECT_TRUE(FAILED(reader->SyncRead(0, 4, buffer)));
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_TRUE(FAILED(reader->Length(&total, nullptr)));
  EXPECT_EQ(total, 77);
  EXPECT_TRUE(FAILED(reader->Seek(0, 0, 0, &at)));
  EXPECT_TRUE(FAILED(reader->SetPointer(0, 0, &at)));
  // Even without a usable handle the object counts its references normally and goes away on the
  // last Release.
  EXPECT_EQ(reader->Release(), 0u);
}
