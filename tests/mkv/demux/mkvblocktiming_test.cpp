// Block times in 100-ns units from cluster and block timecodes: the end from BlockDuration, the
// track's DefaultDuration, the next block or the track's previous frame duration, and the even
// split over laced frames.
#include "mkv/demux/mkvblocktiming.h"

#include <gtest/gtest.h>

#include <limits>

TEST(BlockTiming, TicksAndTimes) {
  // Cluster 5000, block -40: ticks 4960, 49600000 units at 1 ms per tick.
  EXPECT_EQ(BlockTicks(5000, -40), 4960);
  EXPECT_EQ(TicksToTime(1000000, 4960), 49600000);
  // A negative time (a block before its cluster's start) truncates toward zero.
  EXPECT_EQ(TicksToTime(1000, -3), -30);
  EXPECT_EQ(TicksToTime(1050, -1), -10);
  EXPECT_EQ(TicksToTime(20832, 48), 9999);  // 998 936 ns
}

TEST(BlockTiming, EndOfABlock) {
  struct Case {
    const char* name;
    CMkvBlockTimingInput in;
    LONGLONG start, end;
  } cases[] = {
      {"first block of the file", {1000000, 0, 0, {}, 40}, 0, 400000},
      {"block duration", {1000000, 0, 100, 40, 90}, 1000000, 1400000},
      {"block duration wins over next block", {1000000, 0, 100, 10, 200}, 1000000, 1100000},
      {"start time taken off", {1000000, 20000000, 2100, {}, 2140}, 1000000, 1400000},
      {"start time and block duration", {1000000, 20000000, 2100, 20, {}}, 1000000, 1200000},
      {"last block, nothing known", {1000000, 0, 100, {}, {}}, 1000000, 1000001},
      {"last block, previous frame duration", {1000000, 0, 100, {}, {}, 2, 0, 200000}, 1000000, 1400000},
      {"last block, default duration", {1000000, 0, 100, {}, {}, 2, 250000, 200000}, 1000000, 1500000},
      {"next block earlier (B-frames), default duration", {1000000, 0, 120, {}, 80, 1, 400000}, 1200000, 1600000},
      {"next block earlier, previous frame duration", {1000000, 0, 120, {}, 80, 1, 0, 400000}, 1200000, 1600000},
      {"next block earlier, nothing known", {1000000, 0, 120, {}, 80}, 1200000, 1200001},
      {"next block at the same time", {1000000, 0, 120, {}, 120, 1, 0, 300000}, 1200000, 1500000},
      {"zero block duration counts as absent", {1000000, 0, 120, 0, 200}, 1200000, 2000000},
      {"block duration wins over default duration", {1000000, 0, 100, 10, {}, 2, 400000}, 1000000, 1100000},
      {"default duration wins over next block", {1000000, 0, 100, {}, 200, 3, 213333}, 1000000, 1639999},
      {"negative relative time", {1000000, 0, -2, {}, 1}, -20000, 10000},
      {"scale other than 1 ms", {20832, 0, 48, {}, 96}, 9999, 19998},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMkvBlockTimes t = ComputeBlockTimes(c.in);
    EXPECT_EQ(t.start, c.start);
    EXPECT_EQ(t.end, c.end);
    EXPECT_GE(t.frameDuration, 1);
  }
  // The frame duration: shared over the block's span, or per frame from what the track says.
  CMkvBlockTimes laced = ComputeBlockTimes({1000000, 0, 0, {}, 50, 4});
  EXPECT_EQ(laced.frameDuration, 125000);
  laced = ComputeBlockTimes({1000000, 0, 0, {}, 50, 4, 213333});
  EXPECT_EQ(laced.frameDuration, 213333);
  EXPECT_TRUE(laced.durationKnown);
  EXPECT_FALSE(ComputeBlockTimes({1000000, 0, 0, {}, {}}).durationKnown);
}

TEST(BlockTiming, LacedFramesShareTheBlock) {
  // Four frames, BlockDuration 40 at 1 ms: 100000 units each.
  CMkvBlockTimes t = ComputeBlockTimes({1000000, 0, 1000, 40, {}});
  LONGLONG d = FrameDuration(t.start, t.end, 4);
  EXPECT_EQ(d, 100000);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(FrameTime(t.start, d, i), 10000000 + LONGLONG(i) * 100000);
  // A split that truncates, and one below a unit, which becomes 1.
  EXPECT_EQ(FrameDuration(0, 10, 3), 3);
  EXPECT_EQ(FrameDuration(0, 1, 8), 1);
  EXPECT_EQ(FrameDuration(5, 6, 0), 1);  // never a division by zero
}

// Values no sound file holds must still give defined results (the sanitizer build checks that no
// signed overflow happens on the way).
TEST(BlockTiming, AbsurdValuesWrapInsteadOfOverflowing) {
  constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
  CMkvBlockTimingInput in{std::numeric_limits<uint64_t>::max(), -kMax, kMax, std::numeric_limits<uint64_t>::max(),
                          {}};
  CMkvBlockTimes t = ComputeBlockTimes(in);
  (void)t;
  EXPECT_EQ(BlockTicks(std::numeric_limits<uint64_t>::max(), 1), 0);
  (void)FrameDuration(std::numeric_limits<LONGLONG>::min(), kMax, 1);
  (void)FrameTime(kMax, kMax, 255);
}
