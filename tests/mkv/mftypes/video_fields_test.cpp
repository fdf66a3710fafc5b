// What every video type takes from the track: exact frame rates, the pixel aspect from the display
// size, the interlace mode, and the colour description with its HDR metadata.
#include <gtest/gtest.h>

#include <cstring>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

// Any codec with a video type will do; H.264 with an empty configuration record.
CMkvTrackEntry Video(uint64_t width = 720, uint64_t height = 576) {
  // The bytes are version 1, profile 66, compatibility 0, level 30, a length size of 4 (0xFF), no
  // SPS (0xE0) and no PPS. The track has no default duration, display size or colour, so each test
  // sets just what it checks.
  return VideoTrack("V_MPEG4/ISO/AVC", {1, 66, 0, 30, 0xFF, 0xE0, 0}, width, height);
}

TEST(VideoFields, FrameRatesFromDefaultDuration) {
  struct Case {
    uint64_t durationNs;
    std::pair<UINT32, UINT32> rate;
  };
  // Common rates are recognised through rounding: 1001/24000 s is 41708333.33 ns, and even
  // 41708000 gives 24000/1001. Other durations become a reduced fraction: 80000000 ns is 25/2, and
  // 33000000 ns is 1000/33 rather than 30. For 3 ns the numerator 1000000000 still fits 32 bits.
  const Case cases[] = {
      {41708333, P(24000, 1001)}, {41708334, P(24000, 1001)}, {41708000, P(24000, 1001)},
      {41666667, P(24, 1)},       {40000000, P(25, 1)},       {33366667, P(30000, 1001)},
      {33333333, P(30, 1)},       {20000000, P(50, 1)},       {16683333, P(60000, 1001)},
      {16666667, P(60, 1)},       {80000000, P(25, 2)},       {33000000, P(1000, 33)},
      {3, P(1000000000, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.durationNs);
    CMkvTrackEntry track = Video();
    SetUInt(track.DefaultDuration, c.durationNs);
    EXPECT_EQ(Pair(Build(track).type(), MF_MT_FRAME_RATE), c.rate);
  }
  // A duration whose exact rate does not fit 32-bit terms: near enough.
  CMkvTrackEntry slow = Video();
  // This is about 281475 seconds per frame. The reduced fraction still has a denominator far above
  // 32 bits, so an approximation has to be stored.
  SetUInt(slow.DefaultDuration, 0xFFFFFFFFFFFFull);
  const auto rate = Pair(Build(slow).type(), MF_MT_FRAME_RATE);
  ASSERT_TRUE(rate);
  // The expected rate is about 3.55e-6, so the tolerance of 1e-9 still tells it from zero.
  EXPECT_NEAR(static_cast<double>(rate->first) / rate->second, 1e9 / 0xFFFFFFFFFFFFull, 1e-9);

  CMkvTrackEntry none = Video();
  // With neither a duration nor a frame rate the attribute is absent; no default rate is made up.
  EXPECT_EQ(Pair(Build(none).type(), MF_MT_FRAME_RATE), std::nullopt);
  SetFloat(none.Video.FrameRate, 29.97);  // the old FrameRate element, when there is no duration
  // The decimal 29.97 is taken as the nearby 30000/1001, which is 29.97003, and not as 2997/100.
  EXPECT_EQ(Pair(Build(none).type(), MF_MT_FRAME_RATE), P(30000, 1001));
}

TEST(VideoFields, PixelAspectAndInterlacing) {
  struct Case {
    const char* name;
    uint64_t displayWidth, displayHeight, displayUnit;
    std::pair<UINT32, UINT32> aspect;
  };
  // The pixel aspect is the display shape divided by the shape of the stored picture. For 1024x576
  // it is (1024 * 576) / (576 * 720) = 64/45, and 16:9 gives (16 * 576) / (9 * 720), the same.
  // Unit 4 gives no usable shape, so its 1024x576 is ignored and the pixels count as square.
  const Case cases[] = {
      {"no display size", 0, 0, 0, P(1, 1)},
      {"PAL 16:9 in pixels", 1024, 576, 0, P(64, 45)},
      {"as an aspect ratio", 16, 9, 3, P(64, 45)},
      {"the pixel size", 720, 576, 0, P(1, 1)},
      {"unknown unit", 1024, 576, 4, P(1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMkvTrackEntry track = Video();
    // A zero in the table stands for an element the file does not have, so the field is left unset
    // rather than set to 0.
    if (c.displayWidth) SetUInt(track.Video.DisplayWidth, c.displayWidth);
    if (c.displayHeight) SetUInt(track.Video.DisplayHeight, c.displayHeight);
    SetUInt(track.Video.DisplayUnit, c.displayUnit);
    EXPECT_EQ(Pair(Build(track).type(), MF_MT_PIXEL_ASPECT_RATIO), c.aspect);
    // The display size changes the pixel aspect only; the frame size stays that of the stored
    // picture.
    EXPECT_EQ(Pair(Build(track).type(), MF_MT_FRAME_SIZE), P(720, 576));
  }

  struct Interlace {
    uint64_t flag;
    std::optional<uint64_t> fieldOrder;
    UINT32 mode;
  };
  // The flag is 0 for undetermined, 1 for interlaced and 2 for progressive. The field order counts
  // when the flag is 1: 1 and 14 give upper field first, 6 and 9 lower field first, and 0
  // progressive. Interlaced without an order gives the mixed mode, which leaves the decision to
  // the samples.
  const Interlace modes[] = {
      {0, std::nullopt, MFVideoInterlace_MixedInterlaceOrProgressive},
      {2, std::nullopt, MFVideoInterlace_Progressive},
      {1, std::nullopt, MFVideoInterlace_MixedInterlaceOrProgressive},
      {1, 1, MFVideoInterlace_FieldInterleavedUpperFirst},
      {1, 14, MFVideoInterlace_FieldInterleavedUpperFirst},
      {1, 6, MFVideoInterlace_FieldInterleavedLowerFirst},
      {1, 9, MFVideoInterlace_FieldInterleavedLowerFirst},
      {1, 0, MFVideoInterlace_Progressive},
  };
  for (const Interlace& m : modes) {
    // The 99 only labels a missing field order in the trace; it is never put into the track.
    SCOPED_TRACE(std::to_string(m.flag) + "/" + std::to_string(m.fieldOrder.value_or(99)));
    CMkvTrackEntry track = Video();
    // Flag 0 is tested as an unset element, the way a file without it would arrive.
    if (m.flag) SetUInt(track.Video.FlagInterlaced, m.flag);
    if (m.fieldOrder) SetUInt(track.Video.FieldOrder, *m.fieldOrder);
    EXPECT_EQ(U32(Build(track).type(), MF_MT_INTERLACE_MODE), m.mode);
  }
}

TEST(VideoFields, ColourDescription) {
  struct Case {
    const char* name;
    uint64_t primaries, transfer, matrix, range, bits;
    // An empty optional means that the attribute must be absent, so an unknown value is not passed
    // off as a known one.
    std::optional<UINT32> mfPrimaries, mfTransfer, mfMatrix, mfRange;
  };
  // The first four numbers are the Matroska codes and the fifth the bit depth. The depth picks
  // between two matrices: code 9 gives BT2020_10 at 10 bits and BT2020_12 at 12. Code 2 means
  // unspecified and sets nothing, and ranges 0 and 3 set no nominal range.
  const Case cases[] = {
      {"BT.709 broadcast", 1, 1, 1, 1, 8, MFVideoPrimaries_BT709, MFVideoTransFunc_709, MFVideoTransferMatrix_BT709,
       MFNominalRange_16_235},
      {"HDR10", 9, 16, 9, 1, 10, MFVideoPrimaries_BT2020, MFVideoTransFunc_2084, MFVideoTransferMatrix_BT2020_10,
       MFNominalRange_16_235},
      {"HLG 12 bits, full range", 9, 18, 9, 2, 12, MFVideoPrimaries_BT2020, MFVideoTransFunc_HLG,
       MFVideoTransferMatrix_BT2020_12, MFNominalRange_0_255},
      {"BT.601 525", 6, 6, 6, 0, 0, MFVideoPrimaries_SMPTE170M, MFVideoTransFunc_709, MFVideoTransferMatrix_BT601,
       std::nullopt},
      {"BT.2020 constant luminance", 9, 14, 10, 0, 10, MFVideoPrimaries_BT2020, MFVideoTransFunc_2020_const,
       MFVideoTransferMatrix_BT2020_10, std::nullopt},
      {"unspecified", 2, 2, 2, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"sRGB, DCI-P3, EBU 3213", 11, 13, 0, 3, 0, MFVideoPrimaries_DCI_P3, MFVideoTransFunc_sRGB, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMkvTrackEntry track = Video();
    CMkvColour& colour = track.Video.Colour;
    // The fields are filled by hand instead of by the parser, so the mark that a colour element
    // exists has to be set here too.
    colour.present = true;
    SetUInt(colour.Primaries, c.primaries);
    SetUInt(colour.TransferCharacteristics, c.transfer);
    SetUInt(colour.MatrixCoefficients, c.matrix);
    SetUInt(colour.Range, c.range);
    SetUInt(colour.BitsPerChannel, c.bits);
    Built built = Build(track);
    EXPECT_EQ(U32(built.type(), MF_MT_VIDEO_PRIMARIES), c.mfPrimaries);
    EXPECT_EQ(U32(built.type(), MF_MT_TRANSFER_FUNCTION), c.mfTransfer);
    EXPECT_EQ(U32(built.type(), MF_MT_YUV_MATRIX), c.mfMatrix);
    EXPECT_EQ(U32(built.type(), MF_MT_VIDEO_NOMINAL_RANGE), c.mfRange);
  }
}

TEST(VideoFields, ChromaSitingAndHdrMetadata) {
  CMkvTrackEntry track = Video();
  CMkvColour& colour = track.Video.Colour;
  colour.present = true;
  // In Matroska, 1 places the chroma samples on the left luma column and the vertical 2 places
  // them halfway between rows, which is the MPEG-2 siting expected below.
  SetUInt(colour.ChromaSitingHorz, 1);
  SetUInt(colour.ChromaSitingVert, 2);
  SetUInt(colour.MaxCLL, 1000);
  SetUInt(colour.MaxFALL, 400);
  colour.hasMasteringMetadata = true;
  CMkvMasteringMetadata& m = colour.MasteringMetadata;
  const double points[8] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
  // The order must match `points`: x before y for red, green, blue and then the white point. A
  // swapped pair would feed the wrong coordinates to the checks below.
  CMkvFloat* fields[8] = {&m.PrimaryRChromaticityX, &m.PrimaryRChromaticityY, &m.PrimaryGChromaticityX,
                          &m.PrimaryGChromaticityY, &m.PrimaryBChromaticityX, &m.PrimaryBChromaticityY,
                          &m.WhitePointChromaticityX, &m.WhitePointChromaticityY};
  for (int i = 0; i < 8; ++i) SetFloat(*fields[i], points[i]);
  SetFloat(m.LuminanceMax, 1000.4);
  SetFloat(m.LuminanceMin, 0.005);
  Built built = Build(track);
  IMFMediaType* t = built.type();
  EXPECT_EQ(U32(t, MF_MT_VIDEO_CHROMA_SITING), UINT32{MFVideoChromaSubsampling_MPEG2});
  EXPECT_EQ(U32(t, MF_MT_MAX_LUMINANCE_LEVEL), 1000u);
  EXPECT_EQ(U32(t, MF_MT_MAX_FRAME_AVERAGE_LUMINANCE_LEVEL), 400u);
  // The maximum is stored in whole nits, so 1000.4 becomes 1000.
  EXPECT_EQ(U32(t, MF_MT_MAX_MASTERING_LUMINANCE), 1000u);
  // The minimum is stored in units of 0.0001 nit: 0.005 * 10000 = 50.
  EXPECT_EQ(U32(t, MF_MT_MIN_MASTERING_LUMINANCE), 50u);
  const std::optional<Bytes> blob = Blob(t, MF_MT_CUSTOM_VIDEO_PRIMARIES);
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->size(), sizeof(MT_CUSTOM_VIDEO_PRIMARIES));
  MT_CUSTOM_VIDEO_PRIMARIES got;
  // The blob is a plain byte vector, so it is copied into the structure instead of being read
  // through a cast pointer. The size check before this keeps the copy within the blob.
  std::memcpy(&got, blob->data(), sizeof got);
  // Three members from the start, the middle and the end show that the order is kept. The doubles
  // are narrowed to float on the way, hence the float comparison.
  EXPECT_FLOAT_EQ(got.fRx, 0.708f);
  EXPECT_FLOAT_EQ(got.fBy, 0.046f);
  EXPECT_FLOAT_EQ(got.fWy, 0.3290f);

  // A chromaticity out of range, or one missing, gives no custom primaries; the rest stays.
  SetFloat(m.PrimaryGChromaticityX, 1.5);
  // A chromaticity lies between 0 and 1. One bad coordinate drops the whole structure, since its
  // primaries cannot be given in part.
  EXPECT_EQ(Blob(Build(track).type(), MF_MT_CUSTOM_VIDEO_PRIMARIES), std::nullopt);
  EXPECT_EQ(U32(Build(track).type(), MF_MT_MAX_MASTERING_LUMINANCE), 1000u);
  SetFloat(m.LuminanceMax, -1.0);
  // A negative luminance is treated as missing instead of being converted to an unsigned number.
  EXPECT_EQ(U32(Build(track).type(), MF_MT_MAX_MASTERING_LUMINANCE), std::nullopt);
}

}  // namespace
