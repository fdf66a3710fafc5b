// The trace buffers: exact growth, clearing, swapping and formatted print, on either heap.
#include "common/diag/buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/diag/trace.h"
#include "platform/win32.h"

TEST(Buffer, AppendClearSwapAndPrint) {
  CHeapBuffer heap;
  CBuffer local;
  EXPECT_EQ(heap.Append(std::string("abc")), S_OK);
  EXPECT_EQ(heap.Append(std::string("de")), S_OK);
  EXPECT_EQ(heap.Size(), 5);
  EXPECT_EQ(heap.Capacity(), 5) << "grows to exactly size + n";
  EXPECT_TRUE(heap.Reserve(3)) << "never shrinks";
  EXPECT_EQ(heap.Capacity(), 5);

  EXPECT_EQ(local.Print("%08X.%d", 0xABu, 322), S_OK);
  EXPECT_EQ(local.Size(), 13) << "the size counts the terminating zero";
  EXPECT_STREQ(local.Data(), "000000AB.322");

  EXPECT_EQ(heap.Swap(nullptr), E_POINTER);
  EXPECT_EQ(heap.Swap(&local), S_OK);  // the allocator goes with the contents
  EXPECT_STREQ(heap.Data(), "000000AB.322");
  EXPECT_EQ(std::string(local.Data(), local.Size()), "abcde");
  EXPECT_EQ(local.Append(std::string("f")), S_OK);
  local.Clear();
  EXPECT_EQ(local.Size(), 0);
  EXPECT_EQ(local.Capacity(), 6);
  local.Free();
  EXPECT_EQ(local.Capacity(), 0);
  EXPECT_EQ(local.Data(), nullptr);
}

TEST(Buffer, OutOfMemoryKeepsWhatWasThere) {
  CHeapBuffer buffer;
  ASSERT_EQ(buffer.Append(std::string("keep")), S_OK);
  platform::FailNextHeapAllocations(1);
  EXPECT_EQ(buffer.Append(std::string("more")), E_OUTOFMEMORY);
  EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "keep");

  // A writer that cannot make its pending buffer drops the text and goes on.
  CTraceSettings settings;
  CTraceWriter* writer = new CTraceWriter;
  ASSERT_NE(writer, nullptr);
  platform::FailNextHeapAllocations(1);
  AppendText(writer, "\nlost", settings);
  EXPECT_EQ(writer->pending, nullptr);
  InterlockedIncrement(&writer->refCount);
  EXPECT_EQ(ReleaseWriter(writer, settings), 0);  // frees it
}
