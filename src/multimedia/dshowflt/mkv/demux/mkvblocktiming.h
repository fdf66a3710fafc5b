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
  LONGLONG start = 0;          // of the first frame
  LONGLONG end = 0;            // always after start
  LONGLONG frameDuration = 1;  // of each frame; frame i starts at start + i x frameDuration
  bool durationKnown = false;  // false when nothing in the data said how long the block lasts
};

// What the times of one block follow from.
struct CMkvBlockTimingInput {
  uint64_t timecodeScale = 1000000;
  LONGLONG startTime = 0;                   // the file's start time, 100 ns
  LONGLONG ticks = 0;                       // BlockTicks of the block
  std::optional<uint64_t> blockDuration;    // BlockDuration in ticks, when the block has one
  std::optional<LONGLONG> nextTicks;        // BlockTicks of the track's next block, if there is one
  size_t frameCount = 1;                    // the block's laced frames
  LONGLONG defaultDuration = 0;             // the track's DefaultDuration per frame, 100 ns; 0 without
  LONGLONG previousFrameDuration = 0;       // the track's last known frame duration, 100 ns; 0 without
};

// Start, end and frame duration of a block, in this order of preference: its BlockDuration
// (shared over the laced frames), the track's DefaultDuration per frame, the distance to the
// track's next block when that starts later, the track's previous frame duration. Only when none
// of them says anything (a first block without any of them) does the block last 1 unit. A zero
// BlockDuration counts as absent.
CMkvBlockTimes ComputeBlockTimes(const CMkvBlockTimingInput& in);

// The duration of each of a block's `frameCount` frames: the block's span shared evenly,
// truncating, and at least 1. Frame i starts at start + i x duration.
LONGLONG FrameDuration(LONGLONG start, LONGLONG end, size_t frameCount);
LONGLONG FrameTime(LONGLONG start, LONGLONG frameDuration, size_t index);
