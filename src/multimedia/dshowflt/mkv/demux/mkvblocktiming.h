// The times of a block's frames, in 100-ns units, from the cluster's Timecode, the block's
// relative timecode and the segment's TimecodeScale (nanoseconds per tick). Block times count
// from the file's start time (the first cluster's time), so the first cluster starts at 0.
//
// The arithmetic is 64-bit two's complement and wraps instead of overflowing, so absurd values
// in a file give absurd times, never undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win32.h"

// The ticks of a block: its cluster's Timecode plus its own relative timecode.
LONGLONG BlockTicks(uint64_t clusterTimecode, int64_t relativeTimecode);

// Ticks in 100-ns units: TimecodeScale x ticks / 100, truncating toward zero.
LONGLONG TicksToTime(uint64_t timecodeScale, LONGLONG ticks);

struct CMkvBlockTimes {
  LONGLONG start = 0;  // of the first frame
  LONGLONG end = 0;    // always after start
};

// What the times of one block follow from.
struct CMkvBlockTimingInput {
  uint64_t timecodeScale = 1000000;
  LONGLONG startTime = 0;                   // the file's start time, 100 ns
  LONGLONG ticks = 0;                       // BlockTicks of the block
  std::optional<uint64_t> blockDuration;    // BlockDuration in ticks, when the block has one
  std::optional<LONGLONG> nextTicks;        // BlockTicks of the track's next block, if there is one
};

// Start and end of a block. The end comes from its BlockDuration, else from the start of the
// track's next block, else (the track's last block) start + 1; an end not after the start (the
// next block in file order has an earlier time) becomes start + 1 as well.
CMkvBlockTimes ComputeBlockTimes(const CMkvBlockTimingInput& in);

// The duration of each of a block's `frameCount` frames: the block's span shared evenly,
// truncating, and at least 1. Frame i starts at start + i x duration.
LONGLONG FrameDuration(LONGLONG start, LONGLONG end, size_t frameCount);
LONGLONG FrameTime(LONGLONG start, LONGLONG frameDuration, size_t index);
