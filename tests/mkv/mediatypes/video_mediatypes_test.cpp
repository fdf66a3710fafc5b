// Video media types: the format blocks each codec identifier gets, checked byte for byte.
#include "mkv/mediatypes/video_mediatypes.h"

#include <gtest/gtest.h>

#include <limits>

#include "built_mediatype.h"
#include "track_fixture.h"

using namespace mediatype_test;

namespace {

// Builds tracks in memory, runs the video builder on them and reads the resulting format block
// back at fixed byte offsets. Helper functions compose the codec private data field by field, so a
// test can state the picture size, rate or matrix it wants and compare it with what the builder
// extracted. S_OK comes with a filled block, while S_FALSE means the track is declined. Result and
// block size are therefore mostly asserted before fields are read, as the offsets mean nothing in
// a missing or shorter block.
Built Build(const CMkvTrackEntry& track) { return BuildWith(BuildVideoMediaType, track); }

// For codecs whose picture size comes from the track entry. The MPEG-1/2, Video for Windows and
// Theora tests use a plain Track instead, because there the size is read from the private data.
CMkvTrackEntry Sized(const std::string& id, const Bytes& data, uint64_t width, uint64_t height) {
  CMkvTrackEntry track = Track(id, data);
  SetUInt(track.Video.PixelWidth, width);
  SetUInt(track.Video.PixelHeight, height);
  return track;
}

// Compressed samples vary in length and may depend on earlier ones, hence the two flags. The Video
// for Windows test doesn't call this, since those tracks keep the initial flags.
void ExpectCompressedFlags(const CMediaType& type) {
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.bFixedSizeSamples, FALSE);
  EXPECT_EQ(type.bTemporalCompression, TRUE);
  EXPECT_EQ(type.lSampleSize, 1u);
}

// An AVC decoder configuration record with the given parameter sets.
Bytes AvcRecord(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps) {
  // The bytes are version, profile, compatibility and level, then two packed bytes. The low two
  // bits of 0xFF hold the NAL length size minus one, so 3 means 4 bytes. The low five bits of the
  // last byte hold the SPS count, which limits sps to 31 sets.
  Bytes record = {1, 0x64, 0x00, 0x28, 0xFF, static_cast<uint8_t>(0xE0 | sps.size())};
  // Each set is preceded by a two-byte big-endian length. The high byte is fixed at 0, so a set
  // must stay below 256 bytes.
  for (const Bytes& set : sps) record = Join({record, {0, static_cast<uint8_t>(set.size())}, set});
  record.push_back(static_cast<uint8_t>(pps.size()));
  for (const Bytes& set : pps) record = Join({record, {0, static_cast<uint8_t>(set.size())}, set});
  return record;
}

}  // namespace

TEST(VideoMediaTypes, AvcSequenceHeaderFromTheConfigurationRecord) {
  const Bytes sps = Filled(25, 0x67), pps = Filled(4, 0x68);
  Built built = Build(Sized("V_MPEG4/ISO/AVC", AvcRecord({sps}, {pps}), 1280, 720));
  ASSERT_EQ(built.hr, S_OK);
  const CMediaType& t = built.type;
  ExpectCompressedFlags(t);
  EXPECT_EQ(t.subtype, FourccGuid(FourccFromText("AVC1")));
  EXPECT_EQ(t.formattype, FORMAT_MPEG2Video);
  // The 33 bytes of parameter sets, 2 + 25 for the SPS and 2 + 4 for the PPS, follow the 132 bytes
  // of fixed fields.
  ASSERT_EQ(t.cbFormat, 165u);
  EXPECT_EQ(U32(t, kMpeg2SeqLen), 33u);
  // The sets keep their two-byte lengths, but the PPS count that stood between them in the record
  // is gone.
  EXPECT_EQ(Range(t, kMpeg2Seq, 33), Join({{0, 25}, sps, {0, 4}, pps}));
  EXPECT_EQ(U32(t, kMpeg2Profile), 0x64u);
  EXPECT_EQ(U32(t, kMpeg2Level), 0x28u);
  EXPECT_EQ(U32(t, kMpeg2Flags), 4u);  // NAL length size
  EXPECT_EQ(U32(t, kVih2Bmi + kBmiSize), 40u);
  EXPECT_EQ(I32(t, kVih2Bmi + kBmiWidth), 1280);
  EXPECT_EQ(I32(t, kVih2Bmi + kBmiHeight), 720);
  EXPECT_EQ(U16(t, kVih2Bmi + kBmiPlanes), 1u);
  EXPECT_EQ(U16(t, kVih2Bmi + kBmiBitCount), 24u);
  EXPECT_EQ(U32(t, kVih2Bmi + kBmiCompression), FourccFromText("AVC1"));
  EXPECT_EQ(U32(t, kVih2AspectX), 1280u);
  EXPECT_EQ(U32(t, kVih2AspectY), 720u);
  EXPECT_EQ(built.bufferSize, 1280u * 720 * 4);
}

TEST(VideoMediaTypes, AvcRecordsThatRunPastTheirEndAreSkipped) {
  // The record has 40 bytes: 6 fixed, 2 + 25 for the SPS, 1 for the PPS count and 2 + 4 for the
  // PPS. The cuts leave nothing, drop the SPS count, split the SPS length, split the SPS, drop the
  // PPS count, split the PPS length and lose the last PPS byte.
  const Bytes whole = AvcRecord({Filled(25)}, {Filled(4)});
  for (size_t cut : {size_t{0}, size_t{5}, size_t{7}, size_t{20}, size_t{33}, size_t{35}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Build(Sized("V_MPEG4/ISO/AVC", Bytes(whole.begin(), whole.begin() + cut), 64, 64)).hr, S_FALSE);
  }
  // No parameter sets at all is a valid, empty sequence header.
  Built empty = Build(Sized("V_MPEG4/ISO/AVC", AvcRecord({}, {}), 64, 64));
  ASSERT_EQ(empty.hr, S_OK);
  // Both counts are zero, so nothing is added to the 132 fixed bytes.
  EXPECT_EQ(empty.type.cbFormat, 132u);
}

TEST(VideoMediaTypes, PictureAspectAndFrameTime) {
  struct Case {
    const char* what;
    uint64_t displayWidth, displayHeight;
    double frameRate;
    uint64_t defaultDuration;
    DWORD aspectX, aspectY;
    int64_t frameTime;
  };
  // Frame times are in units of 100 ns: 25 frames per second give 10000000 / 25 = 400000, and a
  // duration of 41708333 ns gives 417083 with the rest cut off. The rate 1e-300 would give about
  // 1e307 units; the result is then 0, with no fallback to the duration.
  const Case cases[] = {
      {"display size", 1920, 1080, 25.0, 0, 1920, 1080, 400000},
      {"display width only: the pixel size", 1920, 0, 0, 41708333, 1440, 1080, 417083},
      {"neither rate nor duration", 0, 0, 0, 0, 1440, 1080, 0},
      {"frame rate wins over duration", 0, 0, 50.0, 41708333, 1440, 1080, 200000},
      {"a frame time beyond 64 bits is none", 0, 0, 1e-300, 41708333, 1440, 1080, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMkvTrackEntry track = Sized("V_MPEG4/ISO/AVC", AvcRecord({Filled(4)}, {Filled(2)}), 1440, 1080);
    SetUInt(track.Video.DisplayWidth, c.displayWidth);
    SetUInt(track.Video.DisplayHeight, c.displayHeight);
    // A zero rate leaves the element unset, while the display size and the duration are written
    // even when zero. The rows with zeros thus also check that a stored 0 counts as no value.
    if (c.frameRate != 0) SetFloat(track.Video.FrameRate, c.frameRate);
    SetUInt(track.DefaultDuration, c.defaultDuration);
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(U32(built.type, kVih2AspectX), c.aspectX);
    EXPECT_EQ(U32(built.type, kVih2AspectY), c.aspectY);
    // AvgTimePerFrame lies before the point where the two video header layouts part, so the same
    // offset serves both of them in these tests.
    EXPECT_EQ(I64(built.type, kVihAvgTime), c.frameTime);
  }
}

// ---- MPEG-1 and MPEG-2 --------------------------------------------------------------------------

namespace {

// A sequence header: 12-bit width and height, aspect and frame-rate codes, bit rate (400 bit/s
// units), and the flags byte 11 (bit 1 intra matrix, bit 0 non-intra matrix).
Bytes SequenceHeader(unsigned width, unsigned height, unsigned aspect, unsigned rate, unsigned bitRate,
                     uint8_t flags = 0) {
  // Width and height share the middle one of three bytes: 720x576 is 0x2D0 and 0x240, stored as 2D
  // 02 40. The bit rate has 18 bits spread over three bytes, and 0x20 sets the marker bit behind
  // it. Values too large for their fields lose their upper bits or spill into a neighbour, so
  // callers must stay in range.
  return {0x00,
          0x00,
          0x01,
          0xB3,
          static_cast<uint8_t>(width >> 4),
          static_cast<uint8_t>((width & 15) << 4 | height >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(aspect << 4 | rate),
          static_cast<uint8_t>(bitRate >> 10),
          static_cast<uint8_t>(bitRate >> 2),
          static_cast<uint8_t>((bitRate & 3) << 6 | 0x20),
          flags};
}

// A sequence extension with the profile and level codes (escape bit clear) and the frame rate
// extension fields.
Bytes SequenceExtension(unsigned profile, unsigned level, unsigned rateN = 0, unsigned rateD = 0) {
  // The 0x10 is the identifier that marks this as a sequence extension, and profile must stay
  // below 8 to keep the escape bit clear. In the last byte rateN takes two bits above the five of
  // rateD.
  return {0x00, 0x00, 0x01, 0xB5, static_cast<uint8_t>(0x10 | profile), static_cast<uint8_t>(level << 4 | 0x0A),
          0x00, 0x01, 0x00, static_cast<uint8_t>(rateN << 5 | rateD)};
}

}  // namespace

TEST(VideoMediaTypes, Mpeg2SequenceHeaderWithExtension) {
  const Bytes data = Join({SequenceHeader(720, 576, 3, 3, 15000), SequenceExtension(4, 8)});
  Built built = Build(Track("V_MPEG2", data));
  ASSERT_EQ(built.hr, S_OK);
  const CMediaType& t = built.type;
  ExpectCompressedFlags(t);
  EXPECT_EQ(t.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  EXPECT_EQ(t.formattype, FORMAT_MPEG2Video);
  // The header has 12 bytes and the extension 10, and both are stored behind the fixed fields.
  ASSERT_EQ(t.cbFormat, 132u + 22);
  EXPECT_EQ(I32(t, 8), 720);  // rcSource right, bottom
  EXPECT_EQ(I32(t, 12), 576);
  EXPECT_EQ(I32(t, 24), 720);  // rcTarget
  // The header counts in units of 400 bit/s: 15000 * 400 = 6000000.
  EXPECT_EQ(U32(t, 32), 6000000u);
  EXPECT_EQ(I64(t, kVihAvgTime), 400000);
  EXPECT_EQ(U32(t, kVih2AspectX), 16u);
  EXPECT_EQ(U32(t, kVih2AspectY), 9u);
  // DirectShow numbers profiles and levels differently from the bitstream: profile code 4 and
  // level code 8 (Main at Main) both become 2.
  EXPECT_EQ(U32(t, kMpeg2Profile), 2u);
  EXPECT_EQ(U32(t, kMpeg2Level), 2u);
  EXPECT_EQ(U32(t, kMpeg2SeqLen), 22u);
  EXPECT_EQ(Range(t, kMpeg2Seq, 22), data);
  EXPECT_EQ(I32(t, kVih2Bmi + kBmiWidth), 720);
  EXPECT_EQ(U16(t, kVih2Bmi + kBmiPlanes), 1u);
  EXPECT_EQ(U16(t, kVih2Bmi + kBmiBitCount), 0u);
  EXPECT_EQ(built.bufferSize, 720u * 576 * 4);
}

TEST(VideoMediaTypes, Mpeg2ExtensionFields) {
  struct Case {
    unsigned aspect, profile, level, rateN, rateD;
    DWORD x, y, dwProfile, dwLevel;
    int64_t frameTime;
  };
  // Rate code 3 means 25 frames per second, and the extension scales it by (rateN + 1) / (rateD +
  // 1): 1 and 0 give 50, 0 and 1 give 12.5. Square pels take the aspect from the picture, 720:576
  // divided by 144 being 5:4. A profile or level code without a DirectShow value gives 0xFFFFFFFF,
  // and the track still gets its type.
  const Case cases[] = {
      {2, 1, 4, 0, 0, 4, 3, 5, 4, 400000},
      {4, 5, 10, 0, 0, 221, 100, 1, 1, 400000},
      {1, 6, 5, 0, 0, 5, 4, 0xFFFFFFFF, 0xFFFFFFFF, 400000},  // square pels: 720:576 reduced
      {3, 4, 8, 1, 0, 16, 9, 2, 2, 200000},                     // frame_rate_extension_n 1: double rate
      {3, 4, 8, 0, 1, 16, 9, 2, 2, 800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " profile " << c.profile);
    Built built = Build(
        Track("V_MPEG2", Join({SequenceHeader(720, 576, c.aspect, 3, 100), SequenceExtension(c.profile, c.level, c.rateN, c.rateD)})));
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(U32(built.type, kVih2AspectX), c.x);
    EXPECT_EQ(U32(built.type, kVih2AspectY), c.y);
    EXPECT_EQ(U32(built.type, kMpeg2Profile), c.dwProfile);
    EXPECT_EQ(U32(built.type, kMpeg2Level), c.dwLevel);
    EXPECT_EQ(I64(built.type, kVihAvgTime), c.frameTime);
  }
}

TEST(VideoMediaTypes, Mpeg1SequenceHeader) {
  // The sequence header block ends at the next start code.
  const Bytes header = SequenceHeader(352, 288, 8, 3, 2900);
  // Two filler bytes follow the 12-byte header, then comes another start code. The stored header
  // must be 14 bytes long: the filler belongs to it, the start code doesn't.
  const Bytes data = Join({header, {0xAA, 0xBB}, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00}});
  Built built = Build(Track("V_MPEG1", data));
  ASSERT_EQ(built.hr, S_OK);
  const CMediaType& t = built.type;
  ExpectCompressedFlags(t);
  EXPECT_EQ(t.subtype, MEDIASUBTYPE_MPEG1Payload);
  EXPECT_EQ(t.formattype, FORMAT_MPEGVideo);
  ASSERT_EQ(t.cbFormat, 96u + 14);
  EXPECT_EQ(U32(t, kMpeg1SeqLen), 14u);
  EXPECT_EQ(Range(t, kMpeg1Seq, 14), Bytes(data.begin(), data.begin() + 14));
  EXPECT_EQ(I64(t, kVihAvgTime), 400000);
  EXPECT_EQ(U32(t, 32), 2900u * 400);
  EXPECT_EQ(I32(t, kVihBmi + kBmiWidth), 352);
  EXPECT_EQ(I32(t, kVihBmi + kBmiHeight), 288);
  // Pels per metre express the pixel shape: 352 samples across 4 units and 288 down 3 units stand
  // in the ratio 352 * 3 to 288 * 4, or 1056 to 1152. This header layout has no aspect fields of
  // its own, unlike the MPEG-2 one.
  EXPECT_EQ(I32(t, kVihBmi + kBmiXPels), 3 * 352);  // X:Y = 384:288 = 4:3
  EXPECT_EQ(I32(t, kVihBmi + kBmiYPels), 4 * 288);
  EXPECT_EQ(built.bufferSize, 352u * 288 * 4);

  // "V_MPEG2" data without a sequence extension is MPEG-1; a bare header is taken whole.
  Built plain = Build(Track("V_MPEG2", SequenceHeader(720, 576, 3, 3, 100)));
  ASSERT_EQ(plain.hr, S_OK);
  // The data decides between MPEG-1 and MPEG-2 here, not the codec identifier.
  EXPECT_EQ(plain.type.subtype, MEDIASUBTYPE_MPEG1Payload);
  EXPECT_EQ(plain.type.cbFormat, 96u + 12);
}

TEST(VideoMediaTypes, MpegDataThatIsNoUsableSequenceHeader) {
  // Flag 0x02 announces a 64-byte intra matrix, so on its own this 12-byte header promises more
  // data than it has.
  const Bytes intra = SequenceHeader(352, 288, 1, 3, 100, 0x02);
  const Bytes plain = SequenceHeader(720, 576, 3, 3, 100);
  const Bytes extension = SequenceExtension(4, 8);
  struct Case {
    const char* what;
    Bytes data;
    HRESULT hr;
  };
  // The intra matrix starts at the last bit of byte 11, not on a byte boundary. It therefore ends
  // one bit before the end of byte 75 (11 + 64), and that last bit is the non-intra flag. Bit 0 of
  // byte 11 belongs to the matrix in this case.
  Bytes nonIntraAfterIntra = Join({intra, Bytes(64, 0x10)});
  nonIntraAfterIntra.back() = 0x01;  // byte 75: the non-intra matrix follows
  // The lengths tell the rows apart: 12 bytes for a bare header, 76 with one matrix and 140 with
  // both. An extension that lacks its last byte makes the data unusable; it isn't treated as
  // MPEG-1 data with no extension.
  const Case cases[] = {
      {"too short", Bytes(plain.begin(), plain.end() - 1), S_FALSE},
      {"no start code", Join({{0, 0, 1, 0xB8}, Bytes(8, 0)}), S_FALSE},
      {"intra matrix flag without the matrix", intra, S_FALSE},
      {"intra matrix cut short", Join({intra, Bytes(40, 0x10)}), S_FALSE},
      {"intra matrix", Join({intra, Bytes(64, 0x10)}), S_OK},
      {"non-intra matrix announced behind the intra matrix but missing", nonIntraAfterIntra, S_FALSE},
      {"both matrices", Join({nonIntraAfterIntra, Bytes(64, 0x11)}), S_OK},
      {"extension cut short", Join({plain, Bytes(extension.begin(), extension.end() - 1)}), S_FALSE},
      {"extension", Join({plain, extension}), S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(Track("V_MPEG2", c.data)).hr, c.hr);
  }
}

// ---- Raw Video for Windows and RealVideo ----------------------------------------------------------

namespace {

Bytes BitmapHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression, size_t extra = 0) {
  // The size field stays 40 even with extra bytes, so the extra data can be found only from the
  // length of the private data. Fields not set below remain zero.
  Bytes header(40 + extra, 0);
  const uint32_t size = 40;
  std::memcpy(&header[0], &size, 4);
  std::memcpy(&header[4], &width, 4);
  std::memcpy(&header[8], &height, 4);
  // Sets the low byte of the 16-bit plane count, giving one plane.
  header[12] = 1;
  std::memcpy(&header[14], &bitCount, 2);
  std::memcpy(&header[16], &compression, 4);
  // Rising values from 0xC0 make a lost or shifted extra byte show up when the block is compared.
  for (size_t i = 0; i < extra; ++i) header[40 + i] = static_cast<uint8_t>(0xC0 + i);
  return header;
}

}  // namespace

TEST(VideoMediaTypes, VfwSubtypes) {
  struct Case {
    uint16_t bitCount;
    uint32_t compression;
    GUID subtype;
  };
  // For uncompressed video the bit depth selects the subtype, and any other compression code
  // becomes the subtype itself. A depth of 15 has no match and gives GUID_NULL, yet the track is
  // accepted with S_OK.
  const Case cases[] = {
      {1, BI_RGB, MEDIASUBTYPE_RGB1},     {4, BI_RGB, MEDIASUBTYPE_RGB4},         {8, BI_RGB, MEDIASUBTYPE_RGB8},
      {16, BI_RGB, MEDIASUBTYPE_RGB565},  {16, BI_BITFIELDS, MEDIASUBTYPE_RGB565}, {15, BI_RGB, GUID_NULL},
      {24, BI_RGB, MEDIASUBTYPE_RGB24},   {32, BI_RGB, MEDIASUBTYPE_ARGB32},
      {24, FourccFromText("DIV3"), FourccGuid(FourccFromText("DIV3"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitCount);
    Built built = Build(Track("V_MS/VFW/FOURCC", BitmapHeader(320, 240, c.bitCount, c.compression)));
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(built.type.subtype, c.subtype);
  }
}

TEST(VideoMediaTypes, VfwBlockForms) {
  const Bytes header = BitmapHeader(320, -240, 24, FourccFromText("XVID"), 6);  // top-down, extra data
  CMkvTrackEntry track = Track("V_MS/VFW/FOURCC", header);
  SetFloat(track.Video.FrameRate, 25.0);
  Built plain = Build(track);
  ASSERT_EQ(plain.hr, S_OK);
  EXPECT_EQ(plain.type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(plain.type.bFixedSizeSamples, TRUE);  // the initial flags stay
  EXPECT_EQ(plain.type.bTemporalCompression, FALSE);
  EXPECT_EQ(plain.type.formattype, FORMAT_VideoInfo);
  // The 46 bytes of private data already begin with a bitmap header, so they go in whole behind
  // the 48 bytes that precede it.
  ASSERT_EQ(plain.type.cbFormat, 48u + 46);
  // Comparing all bytes also shows that the height stays -240 in the block; the absolute value
  // matters just for the buffer size.
  EXPECT_EQ(Range(plain.type, 48, 46), header);
  EXPECT_EQ(I64(plain.type, kVihAvgTime), 400000);
  EXPECT_EQ(plain.bufferSize, 320u * 240 * 4);  // the absolute height

  // With both display values set, the builder moves to the larger header, because the plain one
  // has no aspect fields. The bitmap header then starts at 72 instead of 48.
  SetUInt(track.Video.DisplayWidth, 4);
  SetUInt(track.Video.DisplayHeight, 3);
  Built extended = Build(track);
  ASSERT_EQ(extended.hr, S_OK);
  EXPECT_EQ(extended.type.formattype, FORMAT_VideoInfo2);
  ASSERT_EQ(extended.type.cbFormat, 72u + 46);
  EXPECT_EQ(Range(extended.type, 72, 46), header);
  EXPECT_EQ(U32(extended.type, kVih2AspectX), 4u);
  EXPECT_EQ(U32(extended.type, kVih2AspectY), 3u);
  EXPECT_EQ(I64(extended.type, kVihAvgTime), 400000);

  // Shorter than a bitmap header: nothing to read the subtype and size from.
  EXPECT_EQ(Build(Track("V_MS/VFW/FOURCC", Bytes(header.begin(), header.begin() + 39))).hr, S_FALSE);
  // A track with no private data at all is declined in the same way as one that is a byte short.
  EXPECT_EQ(Build(Track("V_MS/VFW/FOURCC")).hr, S_FALSE);

  // The largest sizes saturate instead of wrapping.
  Built huge = Build(Track("V_MS/VFW/FOURCC", BitmapHeader(std::numeric_limits<int32_t>::min(), 70000, 24, 0)));
  ASSERT_EQ(huge.hr, S_OK);
  // The width is -2147483648, whose absolute value doesn't fit in 32 signed bits. The product
  // 2147483648 * 70000 * 4 is about 6e14, far beyond a ULONG, so the size must stop at the
  // maximum.
  EXPECT_EQ(huge.bufferSize, std::numeric_limits<ULONG>::max());
}

TEST(VideoMediaTypes, RealVideo) {
  const Bytes data = Filled(26);
  CMkvTrackEntry track = Sized("V_REAL/RV40", data, 640, 360);
  Built plain = Build(track);
  ASSERT_EQ(plain.hr, S_OK);
  ExpectCompressedFlags(plain.type);
  EXPECT_EQ(plain.type.subtype, FourccGuid(FourccFromText("RV40")));
  EXPECT_EQ(plain.type.formattype, FORMAT_VideoInfo);
  // The fixed header takes 88 bytes and the private data follows unchanged. The bitmap header is
  // made from the track's pixel size here, not taken from the private data.
  ASSERT_EQ(plain.type.cbFormat, 88u + 26);
  EXPECT_EQ(U32(plain.type, kVihBmi + kBmiCompression), FourccFromText("RV40"));
  EXPECT_EQ(I32(plain.type, kVihBmi + kBmiWidth), 640);
  EXPECT_EQ(U16(plain.type, kVihBmi + kBmiBitCount), 0u);
  EXPECT_EQ(Range(plain.type, 88, 26), data);

  // As with Video for Windows, a display size selects the larger header: the private data moves
  // from offset 88 to 112, 24 bytes further on.
  SetUInt(track.Video.DisplayWidth, 16);
  SetUInt(track.Video.DisplayHeight, 9);
  Built extended = Build(track);
  ASSERT_EQ(extended.hr, S_OK);
  EXPECT_EQ(extended.type.formattype, FORMAT_VideoInfo2);
  ASSERT_EQ(extended.type.cbFormat, 112u + 26);
  EXPECT_EQ(Range(extended.type, 112, 26), data);
  EXPECT_EQ(U32(extended.type, kVih2Bmi + kBmiCompression), FourccFromText("RV40"));
  EXPECT_EQ(U32(extended.type, kVih2AspectX), 16u);

  // The FOURCC follows the end of the identifier, and empty private data is no reason to decline
  // the track.
  EXPECT_EQ(Build(Sized("V_REAL/RV20", {}, 320, 240)).type.subtype, FourccGuid(FourccFromText("RV20")));
}

// ---- Codecs with the codec private data behind a fixed header ----------------------------------------

TEST(VideoMediaTypes, HeaderPlusPrivateDataCodecs) {
  struct Case {
    const char* id;
    const char* fourcc;
    GUID format;
    size_t blockBase;     // block size without the codec private data
    size_t dataOffset;    // where the codec private data starts
    size_t bmiOffset;
    uint16_t bitCount;
    uint32_t biSizeExtra;  // HEVC's bitmap header covers the data behind it
  };
  // Snow's block is four bytes larger than offset plus data: with 23 bytes it is 159 long, while
  // the data ends at 155. For HEVC the bitmap header size grows with the data, to 40 + 23 = 63.
  const Case cases[] = {
      {"V_SNOW", "SNOW", FORMAT_MPEG2Video, 136, 132, kVih2Bmi, 24, 0},
      {"V_MPEG4/ISO/ASP", "MP4V", FORMAT_MPEG2Video, 132, 132, kVih2Bmi, 24, 0},
      {"V_MPEGH/ISO/HEVC", "hev1", FORMAT_VideoInfo2, 112, 112, kVih2Bmi, 24, 1},
      {"V_VP8", "VP80", FORMAT_VideoInfo, 88, 88, kVihBmi, 0, 0},
      {"V_VP9", "VP90", FORMAT_VideoInfo, 88, 88, kVihBmi, 0, 0},
  };
  const Bytes data = Filled(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CMkvTrackEntry track = Sized(c.id, data, 640, 480);
    SetFloat(track.Video.FrameRate, 25.0);
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    const CMediaType& t = built.type;
    ExpectCompressedFlags(t);
    // FourccFromText gets a reference to an array of five characters, so the pointer is cast back
    // to one. This holds only while each fourcc in the table is a literal of exactly four
    // characters plus the terminator.
    const DWORD code = FourccFromText(*reinterpret_cast<const char(*)[5]>(c.fourcc));
    EXPECT_EQ(t.subtype, FourccGuid(code));
    EXPECT_EQ(t.formattype, c.format);
    ASSERT_EQ(t.cbFormat, c.blockBase + data.size());
    EXPECT_EQ(Range(t, c.dataOffset, data.size()), data);
    EXPECT_EQ(U32(t, c.bmiOffset + kBmiSize), 40u + c.biSizeExtra * data.size());
    EXPECT_EQ(I32(t, c.bmiOffset + kBmiWidth), 640);
    EXPECT_EQ(I32(t, c.bmiOffset + kBmiHeight), 480);
    EXPECT_EQ(U16(t, c.bmiOffset + kBmiBitCount), c.bitCount);
    EXPECT_EQ(U32(t, c.bmiOffset + kBmiCompression), code);
    EXPECT_EQ(I64(t, kVihAvgTime), 400000);
    // The sequence length field exists only in the MPEG-2 layout, and the aspect fields only where
    // the bitmap header has the later offset. Reading them from other blocks would hit unrelated
    // bytes.
    if (c.format == FORMAT_MPEG2Video) { EXPECT_EQ(U32(t, kMpeg2SeqLen), data.size()); }
    if (c.bmiOffset == kVih2Bmi) { EXPECT_EQ(U32(t, kVih2AspectX), 640u); }
    EXPECT_EQ(built.bufferSize, 640u * 480 * 4);
  }
}

TEST(VideoMediaTypes, AV1MotionJpegAndMpeg4SimpleAndAdvancedProfiles) {
  struct Case {
    const char* id;
    const char* code;
    GUID format;
  };
  // The MPEG-4 Simple Profile has a FOURCC of its own, M4S2, while the Advanced one shares MP4V
  // with V_MPEG4/ISO/ASP.
  const Case cases[] = {
      {"V_AV1", "AV01", FORMAT_VideoInfo},
      {"V_MJPEG", "MJPG", FORMAT_VideoInfo},
      {"V_MPEG4/ISO/SP", "M4S2", FORMAT_MPEG2Video},
      {"V_MPEG4/ISO/AP", "MP4V", FORMAT_MPEG2Video},
  };
  const Bytes data = Filled(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Built built = Build(Sized(c.id, data, 640, 480));
    ASSERT_EQ(built.hr, S_OK);
    const DWORD code = FourccFromText(*reinterpret_cast<const char(*)[5]>(c.code));
    EXPECT_EQ(built.type.subtype, FourccGuid(code));
    EXPECT_EQ(built.type.formattype, c.format);
    // The table holds just two formats, so one comparison settles the offset. A row with a third
    // format would need more than this.
    const size_t bmi = c.format == FORMAT_VideoInfo ? kVihBmi : kVih2Bmi;
    EXPECT_EQ(U32(built.type, bmi + kBmiCompression), code);
    EXPECT_EQ(I32(built.type, bmi + kBmiWidth), 640);
    // The codec data behind the header (AV1's configuration record, MPEG-4's VOL).
    const size_t dataOffset = c.format == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : kMpeg2Seq;
    EXPECT_EQ(Range(built.type, dataOffset, data.size()), data);
  }
}

TEST(VideoMediaTypes, UnknownIdentifiersAreSkipped) {
  // The match is exact: a different case, a trailing space, a RealVideo identifier that is cut
  // short and a near miss are all declined. Size and private data are filled in, so the identifier
  // alone is what sets these tracks apart.
  for (const char* id : {"V_vp8", "V_VP8 ", "", "V_REAL/R", "V_AV2"}) {
    SCOPED_TRACE(id);
    Built built = Build(Sized(id, Filled(40), 64, 64));
    EXPECT_EQ(built.hr, S_FALSE);
    // A declined track must also leave the type without a format block.
    EXPECT_EQ(built.type.cbFormat, 0u);
  }
}

// ---- Theora -------------------------------------------------------------------------------------------

namespace {

Bytes TheoraIdentification(unsigned mbWidth, unsigned mbHeight, unsigned picWidth, unsigned picHeight, uint32_t rateN,
                           uint32_t rateD) {
  // The packet starts with its type byte and the name, followed by version 3.2.1. The frame size
  // comes next in macroblocks of 16 pixels, the picture size in pixels.
  Bytes id = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1};
  // Appends the low n bytes of v, highest first: be(636, 3) adds 00 02 7C.
  auto be = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) id.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  be(mbWidth, 2);
  be(mbHeight, 2);
  be(picWidth, 3);
  be(picHeight, 3);
  be(0, 2);  // PICX, PICY
  be(rateN, 4);
  be(rateD, 4);
  id.insert(id.end(), 12, 0);  // aspect, colour space, bit rate, quality and flags
  return id;  // 42 bytes
}

Bytes XiphLace(const std::vector<Bytes>& packets) {
  // The first byte is the packet count minus one, so the list must hold at least one packet; an
  // empty one would wrap to 255.
  Bytes out = {static_cast<uint8_t>(packets.size() - 1)};
  // The last packet gets no size, because it takes whatever remains.
  for (size_t i = 0; i + 1 < packets.size(); ++i) {
    size_t size = packets[i].size();
    // A size is written as a run of 255s closed by a smaller byte: 300 becomes 255, 45, and
    // exactly 255 becomes 255, 0. The closing byte is needed even when it is zero, as it ends the
    // run.
    for (; size >= 255; size -= 255) out.push_back(255);
    out.push_back(static_cast<uint8_t>(size));
  }
  for (const Bytes& packet : packets) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

}  // namespace

TEST(VideoMediaTypes, TheoraIdentificationHeader) {
  const Bytes id = TheoraIdentification(40, 23, 636, 360, 30000, 1001);
  // The longer comment packet moves the identification packet from offset 3 to 4, so a reader that
  // assumes one byte per size would fail in the second round.
  for (size_t commentSize : {size_t{20}, size_t{300}}) {  // 300: a two-byte lace size before the packets
    SCOPED_TRACE(commentSize);
    const Bytes data = XiphLace({id, Filled(commentSize, 0x81), Filled(50, 0x82)});
    Built built = Build(Track("V_THEORA", data));
    ASSERT_EQ(built.hr, S_OK);
    const CMediaType& t = built.type;
    ExpectCompressedFlags(t);
    EXPECT_EQ(t.subtype, FourccGuid(FourccFromText("THEO")));
    EXPECT_EQ(t.formattype, FORMAT_MPEG2Video);
    // As for Snow, the block is four bytes longer than the data offset of 132 plus the data.
    ASSERT_EQ(t.cbFormat, 136u + data.size());
    // The bitmap header carries the coded size, 40 * 16 = 640 by 23 * 16 = 368, and so does the
    // buffer size. The aspect fields below use the visible picture, 636x360.
    EXPECT_EQ(I32(t, kVih2Bmi + kBmiWidth), 640);
    EXPECT_EQ(I32(t, kVih2Bmi + kBmiHeight), 368);
    EXPECT_EQ(U32(t, kVih2Bmi + kBmiCompression), FourccFromText("THEO"));
    EXPECT_EQ(U16(t, kVih2Bmi + kBmiBitCount), 24u);
    // 10000000 * 1001 / 30000 is 333666.67, and the fraction is cut off.
    EXPECT_EQ(I64(t, kVihAvgTime), 333666);
    EXPECT_EQ(U32(t, kVih2AspectX), 636u);
    EXPECT_EQ(U32(t, kVih2AspectY), 360u);
    EXPECT_EQ(U32(t, kMpeg2SeqLen), data.size());
    // The private data is stored whole, with the lace sizes and all three packets.
    EXPECT_EQ(Range(t, kMpeg2Seq, data.size()), data);
    EXPECT_EQ(built.bufferSize, 640u * 368 * 4);
  }

  Built noRate = Build(Track("V_THEORA", XiphLace({TheoraIdentification(2, 2, 32, 32, 0, 1), Filled(5), Filled(5)})));
  ASSERT_EQ(noRate.hr, S_OK);
  // A rate numerator of zero can't be turned into a duration, so the frame time is 0 and the track
  // is still accepted.
  EXPECT_EQ(I64(noRate.type, kVihAvgTime), 0);
}

TEST(VideoMediaTypes, TheoraDataThatCannotBeRead) {
  const Bytes good = XiphLace({TheoraIdentification(2, 2, 32, 32, 25, 1), Filled(5), Filled(5)});
  Bytes pastTheEnd = good;
  // Byte 0 is the packet count, byte 1 the identification size and byte 2 the comment size. The
  // data has 55 bytes in all, so 250 can't fit.
  pastTheEnd[2] = 250;  // the comment packet's size runs past the data
  // The size run consists of 255s up to the end of the data and is never closed, so the reader
  // must stop at the end.
  const Bytes runOfFF = Join({{0x02}, Bytes(40, 0xFF)});
  // The first entry keeps 32 bytes, of which 3 are lace bytes, so just 29 of the 42 identification
  // bytes are left.
  for (const Bytes& data : {Bytes(good.begin(), good.begin() + 32), pastTheEnd, runOfFF}) {
    EXPECT_EQ(Build(Track("V_THEORA", data)).hr, S_FALSE);
  }
}
