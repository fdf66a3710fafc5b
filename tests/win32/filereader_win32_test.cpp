// CFileReader on the platform's own files (run under Wine): positioned reads at the end of the
// file, which the platform answers differently from a plain read (ERROR_HANDLE_EOF), give what
// the file holds and S_FALSE, with and without the read cache.
#include <gtest/gtest.h>

#include <vector>

#include "mkv/mfsource/filereader.h"
#include "support/temp_dir.h"

TEST(CFileReaderOnWindows, ReadsAtAndPastTheEndAreShort) {
  test_support::TempDir dir;
  ebml_test::Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  const std::string path = dir.Write("hundred.bin", bytes);
  struct Case {
    LONGLONG position;
    LONG length;
  };
  const Case cases[] = {{0, 1}, {15, 2}, {40, 30}, {90, 10}, {95, 10}, {99, 1}, {100, 1}, {150, 4}, {10, 0}};
  for (ULONG window : {0ul, 16ul, ReadWindowCache::kDefaultWindowBytes}) {
    SCOPED_TRACE(::testing::Message() << "windows of " << window);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CFileReader* reader = new CFileReader(file, window, 2);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "read " << c.length << " at " << c.position);
      std::vector<BYTE> out(c.length + 1, 0xEE);
      const size_t begin = std::min<size_t>(static_cast<size_t>(c.position), bytes.size());
      const size_t there = std::min<size_t>(c.length, bytes.size() - begin);
      EXPECT_EQ(reader->SyncRead(c.position, c.length, out.data()), there == size_t(c.length) ? S_OK : S_FALSE);
      for (size_t i = 0; i < there; ++i) ASSERT_EQ(out[i], bytes[begin + i]) << "byte " << i;
    }
    EXPECT_EQ(reader->Release(), 0u);
  }
}
