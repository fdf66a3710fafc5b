// Key frames of video tracks whose blocks never say which frames are key frames (some muxers
// write every SimpleBlock without the key flag). Such a track would otherwise lose every frame
// to the wait for a key frame; its key frames are then recognised in the codec's bitstream.
#pragma once

#include <cstdint>
#include <span>

#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

// Says whether a frame of the track (as stored in its block) is a key frame.
using BitstreamKeyTest = bool (*)(std::span<const BYTE> frame, const CMkvTrackEntry& track);

// The test for the track's codec (VP8, VP9, H.264, HEVC, AV1); null for a codec without one.
BitstreamKeyTest FindBitstreamKeyTest(const CMkvTrackEntry& track);

// Sets `lacks` when the track has blocks in the first few clusters of `root`'s data and none of
// them is marked as a key frame (a SimpleBlock's key flag, or a BlockGroup without
// ReferenceBlock). Reads block headers only, through a cursor of its own. S_OK, or the failure of
// a read (blocks that could not be read say nothing either way).
HRESULT TrackLacksKeyFlags(CMkvFileRoot* root, uint64_t trackNumber, bool& lacks);

// The codec tests, for the tests. `lengthSize` is the NAL unit length field's width (1 to 4).
bool IsVp8KeyFrame(std::span<const BYTE> frame);
bool IsVp9KeyFrame(std::span<const BYTE> frame);
bool IsAvcKeyFrame(std::span<const BYTE> frame, int lengthSize);
bool IsHevcKeyFrame(std::span<const BYTE> frame, int lengthSize);
bool IsAv1KeyFrame(std::span<const BYTE> frame);

// A TrueHD (and MLP) access unit can be decoded from only where it carries a major sync: the
// 32-bit sync word F8 72 6F BA (TrueHD) or F8 72 6F BB (MLP) behind its 4-byte header. The other
// units need the restart information of the last major sync, so they are no clean points.
bool IsTrueHdMajorSync(std::span<const BYTE> frame);
