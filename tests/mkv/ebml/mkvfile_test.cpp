// The file objects: positioned reads through the reader interface, and clones.
#include "mkv/ebml/mkvfile.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "support/memory_reader.h"

using test_support::MemoryReader;

TEST(MkvFile, ReadsAtTheEndOfTheData) {
  MemoryReader reader({1, 2, 3, 4, 5, 6, 7, 8});
  CMkvFileRoot root(&reader, true);
  ASSERT_EQ(root.length, 8u);
  BYTE buffer[10] = {};

  // Position 7 is the last of the 8 bytes and 8 is one past it, so an empty read passes or fails
  // by where it starts, not by its count.
  root.position = 7;
  EXPECT_EQ(root.Read(buffer, 0), S_OK);  // 0 bytes inside the data
  root.position = 8;
  EXPECT_EQ(root.Read(buffer, 0), E_FAIL);  // 0 bytes at the end
  EXPECT_EQ(root.Read(buffer, 1), E_FAIL);

  // 10 bytes with 4 left: the 4 arrive, the position ends at the end, and the read fails.
  root.position = 4;
  EXPECT_EQ(root.Read(buffer, 10), E_FAIL);
  EXPECT_EQ(root.position, 8u);
  // The bytes at positions 4 to 7 hold 5 to 8, so the clipped read fills the first four places of
  // the buffer.
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[3], 8);
}

TEST(MkvFile, AShortReadComesBackWithThePositionUnmoved) {
  MemoryReader reader({1, 2, 3}, 10);  // claims 10 bytes, has 3
  CMkvFileRoot root(&reader, true);
  BYTE buffer[4] = {};
  root.position = 1;
  // With the claimed length of 10, a read of 4 at position 1 counts as inside the data, and it is
  // the reader that runs out. That gives S_FALSE rather than E_FAIL.
  EXPECT_EQ(root.Read(buffer, 4), S_FALSE);
  EXPECT_EQ(root.position, 1u);
}

TEST(MkvFile, ReaderCallsTakeAtMost0x7FFFFFFFBytes) {
  constexpr uint64_t kLength = 0x100000010ull;  // 4 GiB and a bit, sparse
  MemoryReader reader({}, static_cast<LONGLONG>(kLength));
  reader.sparse = true;
  CMkvFileRoot root(&reader, true);
  const size_t want = 0x80000005u;
  // The mapping reserves no swap for its 2 GiB, and a page is backed only once it is touched.
  void* buffer = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(buffer, MAP_FAILED);
  root.position = 3;
  EXPECT_EQ(root.Read(buffer, want), S_OK);
  munmap(buffer, want);
  ASSERT_EQ(reader.calls.size(), 2u);
  EXPECT_EQ(reader.calls[0].position, 3);
  EXPECT_EQ(reader.calls[0].length, 0x7FFFFFFF);
  EXPECT_EQ(reader.calls[1].position, 3 + 0x7FFFFFFFll);
  // 0x80000005 less the 0x7FFFFFFF of the first call leaves 6 bytes.
  EXPECT_EQ(reader.calls[1].length, 6);
  EXPECT_EQ(root.position, 3 + want);
}

TEST(MkvFile, AReaderWithoutALengthReadsNothing) {
  MemoryReader reader({1, 2, 3});
  reader.lengthResult = E_FAIL;
  CMkvFileRoot root(&reader, true);
  EXPECT_EQ(root.length, 0u);
  BYTE b;
  EXPECT_EQ(root.Read(&b, 1), E_FAIL);
  EXPECT_EQ(root.Open(), E_FAIL);
}

TEST(MkvFile, ClonesReadIndependentlyAndHoldTheReader) {
  MemoryReader reader({10, 11, 12, 13});
  {
    CMkvFileRoot root(&reader, true);
    root.position = 2;
    {
      CMkvFileClone clone(&root);
      // One reference is the test's own, one the root's and one the clone's; each closing scope
      // gives one back.
      EXPECT_EQ(reader.refs(), 3);
      EXPECT_EQ(clone.position, 2u);
      EXPECT_EQ(clone.length, 4u);
      EXPECT_EQ(clone.GetSegment(), root.GetSegment());
      EXPECT_TRUE(clone.IsFullParse());
      BYTE b = 0;
      clone.position = 0;
      EXPECT_EQ(clone.Read(&b, 1), S_OK);
      EXPECT_EQ(b, 10);
      EXPECT_EQ(root.position, 2u);
    }
    EXPECT_EQ(reader.refs(), 2);
  }
  EXPECT_EQ(reader.refs(), 1);
}
