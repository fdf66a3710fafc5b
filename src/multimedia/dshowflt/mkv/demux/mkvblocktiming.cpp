#include "mkv/demux/mkvblocktiming.h"

namespace {

// Two's complement arithmetic without signed overflow.
LONGLONG WrapAdd(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
LONGLONG WrapSub(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
LONGLONG WrapMul(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

LONGLONG BlockTicks(uint64_t clusterTimecode, int64_t relativeTimecode) {
  return WrapAdd(static_cast<LONGLONG>(clusterTimecode), relativeTimecode);
}

LONGLONG TicksToTime(uint64_t timecodeScale, LONGLONG ticks) {
  // Multiplying first keeps the fraction until the division: scale 1000000 and 40 ticks give
  // 40000000 / 100 = 400000, which is 40 ms. A product beyond 64 bits wraps before it is divided.
  return WrapMul(static_cast<LONGLONG>(timecodeScale), ticks) / 100;
}

CMkvBlockTimes ComputeBlockTimes(const CMkvBlockTimingInput& in) {
  CMkvBlockTimes times;
  const size_t frames = in.frameCount == 0 ? 1 : in.frameCount;
  const LONGLONG absolute = TicksToTime(in.timecodeScale, in.ticks);
  times.start = WrapSub(absolute, in.startTime);
  auto perFrame = [&](LONGLONG duration) {  // every frame lasts `duration`
    times.frameDuration = duration;
    times.end = WrapAdd(times.start, WrapMul(duration, static_cast<LONGLONG>(frames)));
    times.durationKnown = true;
  };
  auto spanning = [&](LONGLONG end) {  // the frames share the block's span
    times.end = end;
    times.frameDuration = FrameDuration(times.start, end, frames);
    times.durationKnown = true;
  };
  const LONGLONG nextStart =
      in.nextTicks ? WrapSub(TicksToTime(in.timecodeScale, *in.nextTicks), in.startTime) : times.start;
  if (in.blockDuration && *in.blockDuration > 0) {
    const LONGLONG span = TicksToTime(in.timecodeScale, static_cast<LONGLONG>(*in.blockDuration));
    spanning(WrapSub(WrapAdd(absolute, span), in.startTime));
  } else if (in.defaultDuration > 0) {
    perFrame(in.defaultDuration);
  } else if (nextStart > times.start) {
    spanning(nextStart);
  } else if (in.previousFrameDuration > 0) {
    perFrame(in.previousFrameDuration);
  } else {
    times.end = WrapAdd(times.start, 1);
    times.frameDuration = 1;
  }
  if (times.end <= times.start) times.end = WrapAdd(times.start, 1);
  if (times.frameDuration < 1) times.frameDuration = 1;
  return times;
}

LONGLONG FrameDuration(LONGLONG start, LONGLONG end, size_t frameCount) {
  const LONGLONG count = frameCount == 0 ? 1 : static_cast<LONGLONG>(frameCount);
  // The remainder is dropped: a span of 400000 over 3 frames gives 133333 each, so the last frame
  // ends 1 unit before the block does.
  const LONGLONG duration = WrapSub(end, start) / count;
  return duration < 1 ? 1 : duration;
}

LONGLONG FrameTime(LONGLONG start, LONGLONG frameDuration, size_t index) {
  return WrapAdd(start, WrapMul(static_cast<LONGLONG>(index), frameDuration));
}
