// Line prefixes of the trace log and the silence of the shipped settings. The clocks are frozen
// (platform test hooks) so that times and gaps are exact.
#include "common/diag/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win32.h"
#include "support/temp_dir.h"

namespace {

SYSTEMTIME At(WORD hour, WORD minute, WORD second, WORD ms) {
  SYSTEMTIME t = {};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 22;
  t.wHour = hour, t.wMinute = minute, t.wSecond = second, t.wMilliseconds = ms;
  return t;
}

// Starts each test at 10:00:00.000 and thaws the clock afterwards, so that time moves only when a
// test advances it and later tests see the real clock.
class FrozenClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::FreezeClock(At(10, 0, 0, 0)); }
  void TearDown() override { platform::ThawClock(); }

  // Returns a std::string because the result may point into the local line buffer, which ends with
  // this call.
  static std::string Prefixed(CTraceModule& module, const char* text) {
    char line[kTraceLineSize];
    return module.FormatTracePrefix(line, sizeof line, text);
  }
};

constexpr ULONGLONG kHourMs = 3600000;

}  // namespace

TEST(Trace, ShippedSettingsAreSilent) {
  test_support::TempDir dir;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // the default path is relative to it here
  // Drops output left by earlier tests, so the check below sees only what this one causes.
  platform::TakeDebugOutput();
  Trace("\nabc %d", 1);
  TraceWrite("\nnot through Trace either");  // writes only what the flags ask for: nothing
  // Unloaded while the temporary directory is still current, before the check that no file
  // appeared in it.
  ThisTraceModule().Unload();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ThisTraceModule().Settings().traceFlags, 0x10u);
  EXPECT_EQ(platform::TakeDebugOutput(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no trace file";
}

TEST_F(FrozenClock, TimeOfDayWithBlankLineAfterAGap) {
  CTraceModule module(TRACE_ENABLED | TRACE_TIME_OF_DAY, nullptr);
  // The first line has no predecessor and so no gap, whatever the time.
  EXPECT_EQ(Prefixed(module, "\nabc"), "\r\n10:00:00.000: abc");
  platform::AdvanceFrozenClock(150);
  // The gap adds a bare "\n" after the "\r\n", unlike a newline in the text, which becomes a full
  // "\r\n" as in the "exactly 100" case.
  EXPECT_EQ(Prefixed(module, "\nlater"), "\r\n\n10:00:00.150: later") << "more than 100 ms: a blank line";
  platform::AdvanceFrozenClock(50);
  EXPECT_EQ(Prefixed(module, "\nsoon"), "\r\n10:00:00.200: soon");
  platform::AdvanceFrozenClock(100);
  EXPECT_EQ(Prefixed(module, "\n\nexactly 100"), "\r\n\r\n10:00:00.300: exactly 100");
  // 10:00:00.300 plus 59 min 59.999 s is 11:00:00.299.
  platform::AdvanceFrozenClock(59 * 60000 + 59999);  // carries into seconds, minutes and hours
  EXPECT_EQ(Prefixed(module, "\nx"), "\r\n\n11:00:00.299: x");
  const char* plain = "abc";
  char line[kTraceLineSize];
  // Compares pointers, not characters: the text itself comes back, not a copy in the buffer.
  EXPECT_EQ(module.FormatTracePrefix(line, sizeof line, plain), plain) << "no newline, no prefix";
}

// Pins how the hour is shown once the clock passes midnight: 24 hours are taken off once, and
// "+1d" appears only if more than 24 remain.
TEST_F(FrozenClock, DayRollover) {
  struct Case {
    ULONGLONG later;
    const char* expected;
  } cases[] = {
      {25 * kHourMs, "\r\n\n11:00:00.000: b"},      // 35 h lose 24
      {50 * kHourMs, "\r\n\n+1d 12:00:00.000: b"},  // 60 h lose 24 once: 36 h is more than a day
      {14 * kHourMs, "\r\n00:00:00.000: b"},        // 24 h lose 24; an earlier time is no gap
      {38 * kHourMs, "\r\n\n24:00:00.000: b"},      // 48 h lose 24: exactly a day is not more
  };
  for (const Case& c : cases) {
    // Clock and module are both new for each case, so no day count or last time carries over; the
    // "a" line sets the time the gap is measured from.
    platform::FreezeClock(At(10, 0, 0, 0));
    CTraceModule module(TRACE_ENABLED | TRACE_TIME_OF_DAY, nullptr);
    Prefixed(module, "\na");
    platform::AdvanceFrozenClock(c.later);
    EXPECT_EQ(Prefixed(module, "\nb"), c.expected) << c.later / kHourMs << " h later";
  }
}

TEST_F(FrozenClock, ThreadIdHandleCountAndTheirOrder) {
  char thread[16];
  // Eight hex digits, zero-padded: thread id 4 gives "00000004: ".
  std::snprintf(thread, sizeof thread, "%08x: ", unsigned(GetCurrentThreadId()));
  DWORD handles = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles));
  char count[16];
  // Right-aligned to four places, so 7 handles give "   7 ". The count is taken before the lines
  // are formatted and must not change until they are.
  std::snprintf(count, sizeof count, "%4d ", int(handles));

  CTraceModule threadOnly(TRACE_ENABLED | TRACE_THREAD_ID, nullptr);
  EXPECT_EQ(Prefixed(threadOnly, "\nt"), std::string("\r\n") + thread + "t");
  CTraceModule countOnly(TRACE_ENABLED | TRACE_HANDLE_COUNT, nullptr);
  EXPECT_EQ(Prefixed(countOnly, "\nc"), std::string("\r\n") + count + "c");
  CTraceModule all(TRACE_ENABLED | TRACE_TIME_OF_DAY | TRACE_HANDLE_COUNT | TRACE_THREAD_ID, nullptr);
  // The fields come in a fixed order: time, handle count, thread id.
  EXPECT_EQ(Prefixed(all, "\nabc"), std::string("\r\n10:00:00.000: ") + count + thread + "abc");
}

TEST_F(FrozenClock, TraceSendsToTheDebuggerOutput) {
  platform::TakeDebugOutput();
  CTraceModule module(TRACE_ENABLED | TRACE_TIME_OF_DAY | TRACE_TO_DEBUGGER, nullptr);
  module.Trace("\nProcess failed: 0x%08X", 0x80004005u);
  // Without a leading newline the text continues the current line, so it follows the error code
  // with no prefix.
  module.Trace("abc");
  // A null format adds nothing to the output.
  module.Trace(nullptr);
  // Without TRACE_ENABLED the other flags have no effect.
  CTraceModule disabled(TRACE_TIME_OF_DAY | TRACE_TO_DEBUGGER, nullptr);
  disabled.Trace("\nnot enabled");
  EXPECT_EQ(platform::TakeDebugOutput(), "\r\n10:00:00.000: Process failed: 0x80004005abc");
}

TEST_F(FrozenClock, TextThatDoesNotFitIsCutAtTheBuffersEnd) {
  platform::TakeDebugOutput();
  CTraceModule module(TRACE_ENABLED | TRACE_TO_DEBUGGER, nullptr);
  std::string longText(3000, 'x');
  module.Trace("\n%s", longText.c_str());  // the message is cut to 2047 bytes, the line too
  // The line end takes two bytes and the terminating zero one, which leaves kTraceLineSize - 3 for
  // the text.
  EXPECT_EQ(platform::TakeDebugOutput(), "\r\n" + std::string(kTraceLineSize - 3, 'x'));

  // More newlines than the prefix has room for: the fields stay, surplus line ends go.
  CTraceModule stamped(TRACE_ENABLED | TRACE_TIME_OF_DAY | TRACE_HANDLE_COUNT | TRACE_THREAD_ID, nullptr);
  std::string manyNewlines = std::string(40, '\n') + "end";
  char small[kTraceLineSize];
  std::string line = stamped.FormatTracePrefix(small, sizeof small, manyNewlines.c_str());
  size_t fields = line.find("10:00:00.000: ");
  ASSERT_NE(fields, std::string::npos) << line;
  // Everything before "end" is the prefix, and it must stay below its own limit even with 40
  // newlines asked for.
  EXPECT_LT(line.size() - 3, kTracePrefixSize);
  EXPECT_EQ(line.substr(line.size() - 3), "end");
  // An even offset means that no "\r\n" was cut in half when the surplus was dropped.
  EXPECT_EQ(fields % 2, 0u);
  for (size_t i = 0; i < fields; i += 2) EXPECT_EQ(line.substr(i, 2), "\r\n") << "only line ends before the fields";

  char tiny[8];
  // Eight bytes hold the line end (2), five letters and the terminating zero.
  EXPECT_EQ(std::string(module.FormatTracePrefix(tiny, sizeof tiny, "\nabcdefghij")), "\r\nabcde");
}
