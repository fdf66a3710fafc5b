// The other video codecs: the subtype each codec ID gets and what its codec data becomes; records
// that are damaged or missing.
#include <gtest/gtest.h>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

// The reference to a five-char array accepts a literal of four characters plus its terminator, so
// a code of another length does not compile.
GUID Fourcc(const char (&code)[5]) { return FourccGuid(FourccFromText(code)); }

TEST(VideoCodecTypes, SubtypesAndCodecData) {
  const Bytes data = {0x01, 0x02, 0x03, 0x04};
  struct Case {
    const char* id;
    GUID subtype;
    // The first two flags say in which attributes the codec data must appear. A false flag means
    // the attribute must be absent, not just different.
    bool userData, sequenceHeader, independent;
  };
  const Case cases[] = {
      {"V_VP8", MFVideoFormat_VP80, true, false, false},
      {"V_VP9", MFVideoFormat_VP90, true, false, false},
      {"V_MJPEG", MFVideoFormat_MJPG, false, false, true},
      // The MPEG-4 Visual decoder's subtypes: M4S2 for the Simple Profile, MP4V otherwise.
      {"V_MPEG4/ISO/SP", MFVideoFormat_M4S2, true, true, false},
      {"V_MPEG4/ISO/ASP", MFVideoFormat_MP4V, true, true, false},
      {"V_MPEG4/ISO/AP", MFVideoFormat_MP4V, true, true, false},
      {"V_REAL/RV40", Fourcc("RV40"), true, false, false},
      {"V_SNOW", Fourcc("SNOW"), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CMkvTrackEntry track = VideoTrack(c.id, data, 640, 360);
    // One frame at 30000/1001 per second lasts 33366666.67 ns, which rounds to this duration. The
    // exact fraction is expected back below.
    SetUInt(track.DefaultDuration, 33366667);
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_MAJOR_TYPE), MFMediaType_Video);
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), c.subtype);
    EXPECT_EQ(U32(t, MF_MT_COMPRESSED), 1u);
    // MF_MT_ALL_SAMPLES_INDEPENDENT must be present with the value 0 for codecs with dependent
    // frames. In this table MJPEG alone expects 1.
    EXPECT_EQ(U32(t, MF_MT_ALL_SAMPLES_INDEPENDENT), c.independent ? 1u : 0u);
    EXPECT_EQ(Pair(t, MF_MT_FRAME_SIZE), P(640, 360));
    EXPECT_EQ(Pair(t, MF_MT_FRAME_RATE), P(30000, 1001));
    EXPECT_EQ(Blob(t, MF_MT_USER_DATA), c.userData ? std::optional(data) : std::nullopt);
    EXPECT_EQ(Blob(t, MF_MT_MPEG_SEQUENCE_HEADER), c.sequenceHeader ? std::optional(data) : std::nullopt);
    // These codecs need no rewriting of their frames, so the layout must leave the samples as they
    // are in the file.
    EXPECT_EQ(built.stream.layout.kind, mftypes::SampleLayout::Kind::kAsStored);
  }
}

TEST(VideoCodecTypes, Av1ConfigurationObus) {
  // The OBU type sits in bits 3 to 6 of the first byte: 0x0A >> 3 is 1. Bit 0x02 says that a size
  // byte follows, here 5 for the five payload bytes.
  const Bytes sequenceHeader = {0x0A, 0x05, 0x00, 0x00, 0x00, 0x3E, 0xA7};  // type 1, size 5
  const Bytes metadata = {0x2A, 0x02, 0x01, 0x02};                         // type 5, size 2
  // Four fixed bytes come before the OBUs. The first combines a marker bit, 0x80, with version 1,
  // and the "not an av1C" case clears that marker.
  const Bytes av1c = {0x81, 0x08, 0x0C, 0x00};
  struct Case {
    const char* name;
    Bytes record;
    std::optional<Bytes> header;
  };
  // A bad OBU ends the list but keeps those before it: 0x2A 0x09 claims nine bytes where one is
  // left, and 0x32 is type 6, neither a sequence header nor metadata. 0x28 is type 5 without the
  // size bit, so that OBU runs to the end of the record and is kept whole.
  const Case cases[] = {
      {"sequence header and metadata", Join({av1c, sequenceHeader, metadata}), Join({sequenceHeader, metadata})},
      {"no OBUs", av1c, std::nullopt},
      {"short record", {0x81, 0x08}, std::nullopt},
      {"not an av1C", Join({{0x01, 0x08, 0x0C, 0x00}, sequenceHeader}), std::nullopt},
      {"an OBU past the end", Join({av1c, sequenceHeader, {0x2A, 0x09, 0x01}}), sequenceHeader},
      {"an OBU not allowed here", Join({av1c, sequenceHeader, {0x32, 0x00}}), sequenceHeader},
      {"the last OBU without its size", Join({av1c, sequenceHeader, {0x28, 0x01, 0x02}}),
       Join({sequenceHeader, {0x28, 0x01, 0x02}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(VideoTrack("V_AV1", c.record));
    ASSERT_EQ(built.hr, S_OK);  // the key frames carry the sequence header in any case
    EXPECT_EQ(Guid(built.type(), MF_MT_SUBTYPE), MFVideoFormat_AV1);
    // A damaged record affects this attribute alone. With nothing usable the attribute is absent,
    // yet the track still gets its AV1 type.
    EXPECT_EQ(Blob(built.type(), MF_MT_MPEG_SEQUENCE_HEADER), c.header);
  }
}

// An MPEG-2 sequence header (720x576, 16:9, 25 fps) and a Main Profile at Main Level extension.
const Bytes kMpeg2Header = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x00, 0x27, 0x21, 0x00,
                            0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};

TEST(VideoCodecTypes, MpegVideoFromTheSequenceHeader) {
  // The track gives a size of 0 by 0, so the picture size expected below can come from the
  // sequence header alone.
  Built mpeg2 = Build(VideoTrack("V_MPEG2", kMpeg2Header, 0, 0));
  ASSERT_EQ(mpeg2.hr, S_OK);
  IMFMediaType* t = mpeg2.type();
  EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), MFVideoFormat_MPEG2);
  EXPECT_EQ(Blob(t, MF_MT_MPEG_SEQUENCE_HEADER), kMpeg2Header);
  // The bytes 2D 02 40 hold two 12-bit numbers, 0x2D0 = 720 and 0x240 = 576.
  EXPECT_EQ(Pair(t, MF_MT_FRAME_SIZE), P(720, 576));
  // The next byte, 0x33, has the aspect code 3 (16:9) in its high half and the frame rate code 3
  // (25 fps) in its low half.
  EXPECT_EQ(Pair(t, MF_MT_FRAME_RATE), P(25, 1));
  // The header gives the shape of the whole picture, which has to be turned into that of a pixel:
  // (16 * 576) / (9 * 720) = 9216 / 6480 = 64 / 45.
  EXPECT_EQ(Pair(t, MF_MT_PIXEL_ASPECT_RATIO), P(64, 45));
  // The extension bytes 14 8A carry the profile code 4 and the level code 8. The attributes use
  // the DirectShow enumerations instead, in which both are 2.
  EXPECT_EQ(U32(t, MF_MT_MPEG2_PROFILE), 2u);  // AM_MPEG2Profile_Main
  EXPECT_EQ(U32(t, MF_MT_MPEG2_LEVEL), 2u);    // AM_MPEG2Level_Main

  // The first 12 bytes are the start code and the eight header bytes, without the MPEG-2 extension
  // behind them.
  const Bytes mpeg1(kMpeg2Header.begin(), kMpeg2Header.begin() + 12);
  Built built = Build(VideoTrack("V_MPEG1", mpeg1, 0, 0));
  ASSERT_EQ(built.hr, S_OK);
  EXPECT_EQ(Guid(built.type(), MF_MT_SUBTYPE), MFVideoFormat_MPG1);
  EXPECT_EQ(Blob(built.type(), MF_MT_MPEG_SEQUENCE_HEADER), mpeg1);

  // Without a sequence header there is nothing to describe the stream by.
  EXPECT_EQ(Build(VideoTrack("V_MPEG2", {})).hr, S_FALSE);
  // The start code is there, but the record ends inside the 12-bit width.
  EXPECT_EQ(Build(VideoTrack("V_MPEG2", {0x00, 0x00, 0x01, 0xB3, 0x2D})).hr, S_FALSE);
}

TEST(VideoCodecTypes, TheoraWithItsHeaders) {
  // After the three version bytes come 20 by 15 macroblocks of 16 pixels, the picture size in
  // three bytes each (0x000140 = 320, then 240), two offsets, and the rate as 0x7530 over 0x3E9.
  Bytes id = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 20, 0, 15, 0, 1, 64, 0, 0, 240, 0, 0,
              0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9};  // 320x240 picture, 30000/1001
  // A Theora identification header is 42 bytes long. The list above fills 30 of them and zeros
  // fill the rest.
  id.resize(42, 0);
  const Bytes comment = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
  const Bytes setup = {0x82, 't', 'h', 'e', 'o', 'r', 'a'};
  // Xiph lacing starts with the packet count less one, then gives the sizes of the packets except
  // the last, which takes what remains. The sizes here, 42 and 7, are below 255 and so need one
  // byte each.
  const Bytes laced = Join({{2, static_cast<BYTE>(id.size()), static_cast<BYTE>(comment.size())}, id, comment, setup});
  Built built = Build(VideoTrack("V_THEORA", laced));
  ASSERT_EQ(built.hr, S_OK);
  EXPECT_EQ(Guid(built.type(), MF_MT_SUBTYPE), FourccGuid(FourccFromText("theo")));
  // The three headers are passed on with their lacing bytes, not joined into one run.
  EXPECT_EQ(Blob(built.type(), MF_MT_USER_DATA), laced);
  EXPECT_EQ(Pair(built.type(), MF_MT_FRAME_RATE), P(30000, 1001));
  // Twenty bytes hold the three lacing bytes and 17 of the 42 identification bytes, so the first
  // packet already runs past the end.
  EXPECT_EQ(Build(VideoTrack("V_THEORA", Bytes(laced.begin(), laced.begin() + 20))).hr, S_FALSE);
}

// A BITMAPINFOHEADER: size, width, height, planes, bit count, compression, then zeros.
Bytes BitmapHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t size = 40) {
  // The buffer stays at 40 bytes whatever `size` says. A caller that passes a larger size has to
  // append the extra bytes itself.
  Bytes h(40, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    // BITMAPINFOHEADER fields are little-endian: the lowest byte goes first.
    for (int i = 0; i < n; ++i) h[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put(0, size, 4);
  put(4, static_cast<uint32_t>(width), 4);
  put(8, static_cast<uint32_t>(height), 4);
  put(12, 1, 2);
  put(14, bits, 2);
  put(16, compression, 4);
  return h;
}

TEST(VideoCodecTypes, VideoForWindowsBitmapHeaders) {
  // A compressed FourCC, the codec data behind the header.
  const Bytes extra = {9, 8, 7};
  // The size field counts the header and the data behind it, 40 + 3 = 43. The user data expected
  // below is those three bytes without the header.
  Built xvid = Build(VideoTrack("V_MS/VFW/FOURCC", Join({BitmapHeader(352, 288, 24, FourccFromText("XVID"), 43), extra})));
  ASSERT_EQ(xvid.hr, S_OK);
  EXPECT_EQ(Guid(xvid.type(), MF_MT_SUBTYPE), FourccGuid(FourccFromText("XVID")));
  EXPECT_EQ(Blob(xvid.type(), MF_MT_USER_DATA), extra);

  // Uncompressed rows: the RGB subtypes, the stride (negative when bottom-up), fixed sample sizes.
  struct Case {
    int32_t height;
    uint16_t bits;
    DWORD format;
    INT32 stride;
  };
  // A row takes 320 pixels times the bytes per pixel: 960, 1280, 640 and 320. These are multiples
  // of four, so no row padding enters the numbers. A positive height means bottom-up rows and a
  // negative stride; -240 means top-down and a positive one.
  const Case cases[] = {{240, 24, 20, -960}, {-240, 32, 22, 1280}, {240, 16, 24, -640}, {240, 8, 41, -320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, height " + std::to_string(c.height));
    // The track has no size of its own here, so the 320 by 240 checked below comes from the bitmap
    // header, with the sign of the height removed.
    Built built = Build(VideoTrack("V_MS/VFW/FOURCC", BitmapHeader(320, c.height, c.bits, 0), 0, 0));
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), FourccGuid(c.format));
    // The attribute is a UINT32 that holds the bits of a signed stride: -960 is stored as
    // 0xFFFFFC40.
    EXPECT_EQ(U32(t, MF_MT_DEFAULT_STRIDE), static_cast<UINT32>(c.stride));
    // The size uses the stride without its sign, for example 960 * 240 = 230400 bytes.
    EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), static_cast<UINT32>(std::abs(c.stride) * 240));
    EXPECT_EQ(U32(t, MF_MT_FIXED_SIZE_SAMPLES), 1u);
    EXPECT_EQ(U32(t, MF_MT_COMPRESSED), 0u);
    EXPECT_EQ(Pair(t, MF_MT_FRAME_SIZE), P(320, 240));
  }
  // One byte short of the 40 that a BITMAPINFOHEADER needs.
  EXPECT_EQ(Build(VideoTrack("V_MS/VFW/FOURCC", Bytes(39, 0))).hr, S_FALSE);      // no whole header
  EXPECT_EQ(Build(VideoTrack("V_MS/VFW/FOURCC", BitmapHeader(320, 240, 12, 0))).hr, S_FALSE);  // no RGB layout
  // A frame whose rows do not fit 32 bits: its stride times its height neither overflows nor passes.
  EXPECT_EQ(Build(VideoTrack("V_MS/VFW/FOURCC", BitmapHeader(0x7FFFFFFF, 0x7FFFFFFF, 32, 0))).hr, S_FALSE);
  // The stride of 65536 * 4 fits, but multiplied by 65536 rows it gives 2^34, whose low 32 bits
  // are zero. A 32-bit product would wrap to a harmless-looking 0.
  EXPECT_EQ(Build(VideoTrack("V_MS/VFW/FOURCC", BitmapHeader(65536, 65536, 32, 0))).hr, S_FALSE);
}

TEST(VideoCodecTypes, UnknownCodecsHaveNoType) {
  // "V_vp9" shows that codec IDs are matched with regard to case, since "V_VP9" does have a type.
  for (const char* id : {"V_MPEG4/MS/V3", "V_QUICKTIME", "V_UNCOMPRESSED", "V_AV2", "", "V_vp9"}) {
    SCOPED_TRACE(id);
    Built built = Build(VideoTrack(id, {1, 2, 3}));
    EXPECT_EQ(built.hr, S_FALSE);
    // S_FALSE must come with no type object, so a caller that looks at the pointer reaches the
    // same answer.
    EXPECT_FALSE(built.type());
  }
}

}  // namespace
