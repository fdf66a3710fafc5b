// Named file mappings, the process handle count and timer queues, as the trace log uses them.
// Built natively and for Windows (run under Wine), so the expectations are the platform's own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/win32.h"

namespace {

std::string UniqueName(const char* what) {
  static int serial = 0;
  return std::to_string(GetCurrentProcessId()) + "." + what + "." + std::to_string(++serial);
}

HANDLE CreateSection(const std::string& name, DWORD bytes = 8) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name.c_str());
}

// Waits up to 10 s for a condition that a timer thread makes true.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

}  // namespace

TEST(FileMapping, NamedSectionIsSharedAndLivesWhileAHandleOrViewRemains) {
  std::string name = UniqueName("section");
  HANDLE first = CreateSection(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* a = static_cast<LONG volatile*>(MapViewOfFile(first, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 8));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0) << "a new section is zero-filled";
  EXPECT_EQ(a[1], 0);
  a[1] = 42;

  HANDLE second = CreateSection(name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* b = static_cast<LONG volatile*>(MapViewOfFile(second, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 8));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[1], 42) << "the same memory under the same name";
  EXPECT_EQ(InterlockedIncrement(&b[0]), 1);
  EXPECT_EQ(a[0], 1);

  // A view keeps the memory, but the name goes with the last handle.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(b[1], 42);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(a[1], 42);
  EXPECT_TRUE(UnmapViewOfFile(const_cast<LONG*>(b)));
  EXPECT_TRUE(UnmapViewOfFile(const_cast<LONG*>(a)));

  // With the last handle gone, the name makes a fresh section.
  HANDLE fresh = CreateSection(name);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* c = static_cast<LONG*>(MapViewOfFile(fresh, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 8));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[1], 0);
  EXPECT_TRUE(UnmapViewOfFile(c));
  EXPECT_TRUE(CloseHandle(fresh));
}

TEST(FileMapping, RefusesWhatIsNotAllowed) {
  std::string name = UniqueName("readonly");
  HANDLE readOnly = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 8, name.c_str());
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 8), nullptr) << "no write view of a read-only section";
  void* view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);  // 0: the whole section
  EXPECT_NE(view, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(readOnly));

  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr)
      << "a section in memory needs a size";
  EXPECT_FALSE(UnmapViewOfFile(&name));
}

TEST(ProcessHandleCount, FollowsOpenAndClose) {
  DWORD before = 0, during = 0, after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  HANDLE section = CreateSection(UniqueName("count"));
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &during));
  EXPECT_TRUE(CloseHandle(section));
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  if (during == 0) {
    // Wine 8 reports 0 for every process (a Windows process always has handles open, and we
    // had just opened one): there is nothing to follow there. The native build checks it.
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 0u);
    return;
  }
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(after, before);
}

namespace {

struct Ticks {
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};     // callbacks running now
  std::atomic<int> finished{0};
  DWORD workMs = 0;
};

void CALLBACK CountTick(PVOID context, BOOLEAN) {
  auto* ticks = static_cast<Ticks*>(context);
  ticks->inside++;
  ticks->calls++;
  if (ticks->workMs) Sleep(ticks->workMs);
  ticks->finished++;
  ticks->inside--;
}

}  // namespace

TEST(TimerQueue, PeriodicAndOneShotTimersFire) {
  HANDLE queue = CreateTimerQueue();
  ASSERT_NE(queue, nullptr);
  Ticks periodic, once;
  HANDLE every = nullptr, single = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&every, queue, CountTick, &periodic, 10, 10, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(CreateTimerQueueTimer(&single, queue, CountTick, &once, 10, 0, WT_EXECUTEDEFAULT));
  EXPECT_TRUE(Eventually([&] { return periodic.calls >= 3; }));
  EXPECT_EQ(once.calls, 1);
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, every, INVALID_HANDLE_VALUE));
  int afterDelete = periodic.calls;
  Sleep(50);
  EXPECT_EQ(periodic.calls, afterDelete) << "no call after a waiting delete";
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, single, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueue, WaitingDeleteReturnsAfterTheRunningCallback) {
  HANDLE queue = CreateTimerQueue();
  ASSERT_NE(queue, nullptr);
  Ticks slow;
  slow.workMs = 200;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, CountTick, &slow, 0, 1000, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(Eventually([&] { return slow.inside == 1; }));
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
  EXPECT_EQ(slow.inside, 0);
  EXPECT_EQ(slow.finished, slow.calls.load());

  // Deleting the queue with its timers waits the same way.
  Ticks other;
  other.workMs = 200;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, CountTick, &other, 0, 1000, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(Eventually([&] { return other.inside == 1; }));
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
  EXPECT_EQ(other.inside, 0);
}
