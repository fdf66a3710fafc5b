// The performance counter, the local clock and the process heap. Built natively and for Windows
// (run under Wine), so the expectations are the platform's own.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"

TEST(PerformanceCounter, HasAFrequencyAndAdvancesWithSleep) {
  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 1000);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // Ticks times 1000 over frequency gives milliseconds: 200,000 ticks at 10,000,000 per second are
  // 20. The bound is 15, not 20, because a sleep may end slightly early by this counter.
  EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 15);
}

TEST(LocalTime, FieldsAreInRangeAndMoveForward) {
  SYSTEMTIME a, b;
  GetLocalTime(&a);
  Sleep(20);
  GetLocalTime(&b);
  for (const SYSTEMTIME& t : {a, b}) {
    EXPECT_GE(t.wYear, 2020);
    EXPECT_GE(t.wMonth, 1);
    // Month and day start at 1 and need a lower bound too. The fields from wDayOfWeek on are
    // unsigned and start at 0, so an upper bound is enough.
    EXPECT_LE(t.wMonth, 12);
    EXPECT_GE(t.wDay, 1);
    EXPECT_LE(t.wDay, 31);
    EXPECT_LE(t.wDayOfWeek, 6);
    EXPECT_LE(t.wHour, 23);
    EXPECT_LE(t.wMinute, 59);
    EXPECT_LE(t.wSecond, 59);
    EXPECT_LE(t.wMilliseconds, 999);
  }
  // Folds the time into one number: 01:02:03.004 becomes 3,723,004.
  auto msOfDay = [](const SYSTEMTIME& t) { return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds; };
  // Across midnight the count starts again near zero, so the comparison holds only within one day.
  if (a.wDay == b.wDay) {
    EXPECT_GT(msOfDay(b), msOfDay(a));
  }
}

TEST(ProcessHeap, AllocatesZeroesGrowsAndFrees) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  // A non-zero pattern separates kept bytes from zeroed ones after the block grows.
  std::memset(block, 0xAB, 16);
  // The block may move, so the old pointer is replaced by the result.
  block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_GE(HeapSize(heap, 0, block), 4096u);
  EXPECT_EQ(block[15], 0xAB) << "the old contents are kept";
  EXPECT_EQ(block[16], 0) << "the grown part is zeroed";
  EXPECT_EQ(block[4095], 0);
  EXPECT_TRUE(HeapFree(heap, 0, block));
}
