// Key frames recognised in the bitstream, for video tracks whose blocks never flag them.
#include "mkv/demux/mkvkeyframes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

TEST(BitstreamKeyFrames, PerCodec) {
  struct Case {
    const char* name;
    bool (*test)(std::span<const BYTE>);
    Bytes frame;
    bool key;
  } cases[] = {
      {"VP8 key frame", IsVp8KeyFrame, {0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01}, true},
      {"VP8 inter frame", IsVp8KeyFrame, {0x51, 0x42, 0x00, 0x9D, 0x01, 0x2A}, false},
      {"VP8 without start code", IsVp8KeyFrame, {0x50, 0x42, 0x00, 0x00, 0x01, 0x2A}, false},
      {"VP8 too short", IsVp8KeyFrame, {0x50}, false},
      // frame marker 10, profile 0, show_existing 0, frame_type 0 / 1
      {"VP9 key frame", IsVp9KeyFrame, {0x82, 0x49, 0x83, 0x42}, true},
      {"VP9 inter frame", IsVp9KeyFrame, {0x86, 0x00}, false},
      {"VP9 shows an earlier frame", IsVp9KeyFrame, {0x88}, false},
      {"VP9 profile 3 key frame", IsVp9KeyFrame, {0xB0, 0x00}, true},  // 10 1 1 0(reserved) 0 0
      {"VP9 bad marker", IsVp9KeyFrame, {0x02}, false},
      {"VP9 empty", IsVp9KeyFrame, {}, false},
      // temporal delimiter, sequence header, then a frame OBU with show_existing 0, KEY_FRAME
      {"AV1 key frame", IsAv1KeyFrame, {0x12, 0x00, 0x0A, 0x01, 0x00, 0x32, 0x02, 0x10, 0x00}, true},
      {"AV1 inter frame", IsAv1KeyFrame, {0x32, 0x02, 0x30, 0x00}, false},  // frame_type 1
      {"AV1 shows an earlier frame", IsAv1KeyFrame, {0x1A, 0x01, 0x80}, false},
      {"AV1 size past the end", IsAv1KeyFrame, {0x32, 0x09, 0x00}, false},
      // TrueHD/MLP access units: a 4-byte header, then the major sync word where there is one.
      {"TrueHD major sync", IsTrueHdMajorSync, {0x50, 0x2E, 0x00, 0x00, 0xF8, 0x72, 0x6F, 0xBA, 0x00}, true},
      {"MLP major sync", IsTrueHdMajorSync, {0x50, 0x2E, 0x00, 0x00, 0xF8, 0x72, 0x6F, 0xBB}, true},
      {"TrueHD unit without major sync", IsTrueHdMajorSync, {0x50, 0x0C, 0x00, 0x28, 0x1A, 0x2B, 0x3C, 0x4D}, false},
      {"TrueHD unit cut before the sync", IsTrueHdMajorSync, {0x50, 0x2E, 0x00, 0x00, 0xF8, 0x72, 0x6F}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.test(c.frame), c.key);
  }
}

TEST(BitstreamKeyFrames, NalUnitsWithLengthFields) {
  // H.264: an SEI (6) then an IDR slice (5); a frame of non-IDR slices (1) is no key frame.
  const Bytes idr{0, 0, 0, 2, 0x06, 0xFF, 0, 0, 0, 3, 0x65, 0x88, 0x80};
  const Bytes slice{0, 0, 0, 2, 0x41, 0x9A};
  EXPECT_TRUE(IsAvcKeyFrame(idr, 4));
  EXPECT_FALSE(IsAvcKeyFrame(slice, 4));
  EXPECT_TRUE(IsAvcKeyFrame(Bytes{0, 2, 0x65, 0x88}, 2));
  EXPECT_FALSE(IsAvcKeyFrame(Bytes{0, 0, 0, 9, 0x65}, 4));  // a length past the frame
  EXPECT_FALSE(IsAvcKeyFrame(idr, 0));
  // HEVC: IDR_W_RADL (19) and CRA (21) are random access points, TRAIL_R (1) is not.
  EXPECT_TRUE(IsHevcKeyFrame(Bytes{0, 0, 0, 2, 19 << 1, 0x01}, 4));
  EXPECT_TRUE(IsHevcKeyFrame(Bytes{0, 0, 0, 2, 0x4E, 0x01, 0, 0, 0, 2, 21 << 1, 0x01}, 4));  // after an SEI
  EXPECT_FALSE(IsHevcKeyFrame(Bytes{0, 0, 0, 2, 1 << 1, 0x01}, 4));
}

}  // namespace
