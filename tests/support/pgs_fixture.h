// PGS (Blu-ray presentation graphics) subtitles for tests, which no tool here writes: the
// segments of a display set and a small Matroska file with an S_HDMV/PGS track.
//
// A PGS block in Matroska holds one display set: its segments one after the other, each a type
// byte, a 16-bit big-endian length and that many bytes (the "PG" magic and the time stamps of a
// .sup file are left out; the block's time is the presentation time). A display set is a
// presentation composition (0x16), window definitions (0x17), a palette (0x14), objects (0x15)
// and an end segment (0x80); one with no composition objects takes the picture off the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "support/ebml_builder.h"

namespace pgs_test {

using ebml_test::Bytes;

// One segment: type, length, payload.
Bytes Segment(uint8_t type, const Bytes& payload);

// A display set that shows a `width` x `height` object of one palette colour at (x, y) on a
// 1920x1080 picture, as composition number `composition` (an epoch start).
Bytes ShowDisplaySet(uint16_t composition, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// A display set with no objects: whatever was shown goes.
Bytes ClearDisplaySet(uint16_t composition);

// A Matroska file with a VP8 track (1, frames every 500 ms) and an S_HDMV/PGS track (2) whose
// blocks are `displaySets`, the n-th at `timesMs[n]`; every block one display set, unlaced, in
// a BlockGroup of its own, clusters of one second.
Bytes PgsFile(const std::vector<Bytes>& displaySets, const std::vector<int>& timesMs);

}  // namespace pgs_test
