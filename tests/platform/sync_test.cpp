// Critical sections and interlocked arithmetic: re-entrance, mutual exclusion and the documented
// return values. Built natively and for Windows (run under Wine).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32.h"

// Checks locks, atomic arithmetic, task memory and thread ids, using further threads where one
// thread alone would prove nothing. Threads are joined before their results are read, so plain
// variables can carry them back. Both counting tests run 4 threads of 10000 rounds and expect
// exactly 40000, which a lost update would miss.
TEST(CriticalSection, IsReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner may enter again
  bool otherGotIn = true;
  // The attempt needs another thread, since the owner would be let in again, and it must not
  // block: this thread waits in join while holding the section, so a plain enter would deadlock.
  std::thread other([&] { otherGotIn = TryEnterCriticalSection(&cs) != FALSE; });
  other.join();
  EXPECT_FALSE(otherGotIn);
  LeaveCriticalSection(&cs);
  std::thread stillHeld([&] { otherGotIn = TryEnterCriticalSection(&cs) != FALSE; });
  stillHeld.join();
  EXPECT_FALSE(otherGotIn) << "entered twice, left once: still owned";
  // This second leave frees the section. Without it the counting threads below would wait forever.
  LeaveCriticalSection(&cs);

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnValuesAndAtomicity) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  // Exchange and ExchangeAdd return the value from before the change, while Increment and
  // Decrement return the new one. Here the value goes from 5 to 9 to 12.
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(value, 12);
  // The value found is returned whether or not it was replaced, so a caller learns of success by
  // comparing it with the last argument.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);

  LONG volatile shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        // Each round adds one in total, with increments and decrements from the four threads
        // mixed.
        InterlockedIncrement(&shared);
        InterlockedDecrement(&shared);
        InterlockedIncrement(&shared);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, 40000);
}

TEST(TaskMemory, AllocatesAndFrees) {
  void* block = CoTaskMemAlloc(64);
  ASSERT_NE(block, nullptr);
  block = CoTaskMemRealloc(block, 128);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);  // allowed
}

TEST(Threads, IdsDifferPerThread) {
  DWORD here = GetCurrentThreadId();
  DWORD there = 0;
  // The test thread lives on throughout, so its id cannot be given to the new thread.
  std::thread other([&] { there = GetCurrentThreadId(); });
  other.join();
  EXPECT_NE(here, 0u);
  EXPECT_NE(there, 0u);
  EXPECT_NE(here, there);
  EXPECT_EQ(GetCurrentThreadId(), here);
}
