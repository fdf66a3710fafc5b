// The known differences between what the demux core delivers and the oracle (ffmpeg), as the
// corpus tests state them; tools/mkvsource/tests/oracle_differences.py states the same for the
// tool's comparisons.
//
// - Times count from the file's first cluster; the oracle keeps the block times.
// - ffmpeg moves an Opus track back by its CodecDelay (6.5 ms, in whole ms of its time base).
// - Frames inside a lace: ffmpeg steps them in whole units of its time base, or by the codec
//   (Vorbis, no DefaultDuration); the source spaces them evenly over the block. The first frame of
//   each block is compared with the oracle's time, the others by order; durations are compared
//   within 1 ms, except inside laces of tracks without DefaultDuration.
// - The last frame of an audio track: a BlockDuration that trims it is what the source gives;
//   ffmpeg gives the codec's whole frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace corpus {

struct FileFrame {
  DWORD track;
  int lace;  // the frame's place in its block's lace, 0 for the first
};

// The track and lace place of every frame of the file, in file order (a laced block counts once
// per frame), read with the tests' own small scanner: the oracle lists ffmpeg's packets
// interleaved by time, not in the order of the blocks.
std::vector<FileFrame> FramesInFileOrder(const std::string& path);

// What ffmpeg took off a track's times, in ms: an Opus track's CodecDelay (ns), rounded to its
// 1 ms time base.
double OracleOffsetMs(bool opus, uint64_t codecDelayNs);

}  // namespace corpus
