// H.264 and HEVC tracks: the configuration record in, the decoders' input type and the Annex B
// layout out; records that are short or lie about their counts.
#include <gtest/gtest.h>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

const Bytes kStart = {0, 0, 0, 1};
// The low five bits of the first byte are the H.264 NAL type: 0x67 gives 7 for an SPS, and 0x68
// below gives 8 for a PPS.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const Bytes kSps2 = {0x67, 0x4D, 0x00, 0x28, 0x11};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};

// Puts a two-byte big-endian length before the unit. The high byte is fixed at 0, so a unit may
// have at most 255 bytes.
Bytes Sized(const Bytes& unit) { return Join({{0, static_cast<BYTE>(unit.size())}, unit}); }

// An AVC configuration record: High profile (100), level 3.1, the given length size.
Bytes AvcRecord(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, unsigned lengthSize = 4) {
  // The length size is stored less one in the low two bits, so 2 gives 0xFD. The SPS count has the
  // low five bits, so two sets give 0xE2 and more than 31 would spill into the reserved bits.
  Bytes record = {1, 100, 0x00, 31, static_cast<BYTE>(0xFC | (lengthSize - 1)), static_cast<BYTE>(0xE0 | sps.size())};
  for (const Bytes& set : sps) record = Join({record, Sized(set)});
  // Unlike the SPS count, the PPS count has a whole byte without reserved bits.
  record.push_back(static_cast<BYTE>(pps.size()));
  for (const Bytes& set : pps) record = Join({record, Sized(set)});
  return record;
}

TEST(H26xTypes, H264FromItsConfigurationRecord) {
  // The length size of 2 differs from the usual 4, so the layout check below fails if the value is
  // assumed rather than read. Two SPS show that the sets are kept in order.
  CMkvTrackEntry track = VideoTrack("V_MPEG4/ISO/AVC", AvcRecord({kSps, kSps2}, {kPps}, 2), 1280, 720);
  SetUInt(track.DefaultDuration, 41708333);
  Built built = Build(track);
  ASSERT_EQ(built.hr, S_OK);
  IMFMediaType* t = built.type();
  EXPECT_EQ(Guid(t, MF_MT_MAJOR_TYPE), MFMediaType_Video);
  EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), MFVideoFormat_H264);
  // Each set gets a start code in place of its two-byte length, with the SPS before the PPS.
  const Bytes header = Join({kStart, kSps, kStart, kSps2, kStart, kPps});
  EXPECT_EQ(Blob(t, MF_MT_MPEG_SEQUENCE_HEADER), header);
  EXPECT_EQ(U32(t, MF_MT_MPEG2_PROFILE), 100u);
  EXPECT_EQ(U32(t, MF_MT_MPEG2_LEVEL), 31u);
  EXPECT_EQ(Pair(t, MF_MT_FRAME_SIZE), P(1280, 720));
  EXPECT_EQ(Pair(t, MF_MT_FRAME_RATE), P(24000, 1001));
  EXPECT_EQ(Pair(t, MF_MT_PIXEL_ASPECT_RATIO), P(1, 1));
  EXPECT_EQ(U32(t, MF_MT_COMPRESSED), 1u);
  EXPECT_EQ(U32(t, MF_MT_ALL_SAMPLES_INDEPENDENT), 0u);
  // Compressed frames vary in size, so no sample size may be claimed.
  EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), std::nullopt);

  const mftypes::SampleLayout& layout = built.stream.layout;
  EXPECT_EQ(layout.kind, mftypes::SampleLayout::Kind::kAnnexB);
  EXPECT_EQ(layout.lengthSize, 2u);
  // The layout puts these bytes before key frames, so they must equal the header the type
  // announces.
  EXPECT_EQ(layout.parameterSets, header);
}

TEST(H26xTypes, DamagedAvcRecords) {
  struct Case {
    const char* name;
    Bytes record;
    HRESULT hr;
    Bytes header;  // the sequence header built from what is whole
  };
  const Bytes whole = AvcRecord({kSps}, {kPps});
  // The record is refused when its version is not 1 or it ends before the length size in byte 4,
  // as frames cannot be split without that. Later damage only costs parameter sets: 0xE3 claims
  // three SPS where one follows, and a length of 40 has six bytes behind it. Sets read whole
  // before the damage are kept.
  const Case cases[] = {
      {"empty", {}, S_FALSE, {}},
      {"no length size", {1, 100, 0, 31}, S_FALSE, {}},
      {"not version 1", Join({{0}, Bytes(whole.begin() + 1, whole.end())}), S_FALSE, {}},
      {"header only", {1, 100, 0, 31, 0xFF}, S_OK, {}},
      {"counts more SPS than it holds", Join({{1, 100, 0, 31, 0xFF, 0xE3}, Sized(kSps)}), S_OK, Join({kStart, kSps})},
      {"SPS length past the end", Join({{1, 100, 0, 31, 0xFF, 0xE1, 0, 40}, kSps}), S_OK, {}},
      {"PPS cut short", Bytes(whole.begin(), whole.end() - 2), S_OK, Join({kStart, kSps})},
      {"no PPS count", Join({{1, 100, 0, 31, 0xFF, 0xE1}, Sized(kSps)}), S_OK, Join({kStart, kSps})},
      {"an empty SPS is skipped", Join({{1, 100, 0, 31, 0xFF, 0xE2, 0, 0}, Sized(kSps), {1}, Sized(kPps)}), S_OK,
       Join({kStart, kSps, kStart, kPps})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(VideoTrack("V_MPEG4/ISO/AVC", c.record));
    ASSERT_EQ(built.hr, c.hr);
    if (c.hr != S_OK) {
      EXPECT_FALSE(built.type());
      // Without a type there is no attribute to read, and the checks below would use a null
      // pointer.
      continue;
    }
    EXPECT_EQ(Guid(built.type(), MF_MT_SUBTYPE), MFVideoFormat_H264);
    // With no whole set the attribute is absent, while the parameter sets of the layout are an
    // empty vector.
    EXPECT_EQ(Blob(built.type(), MF_MT_MPEG_SEQUENCE_HEADER), c.header.empty() ? std::nullopt : std::optional(c.header));
    EXPECT_EQ(built.stream.layout.parameterSets, c.header);
  }
}

// In HEVC the NAL type is in bits 1 to 6 of the first byte: 0x40 >> 1 is 32 for the VPS, and the
// units below give 33 for the SPS, 34 for the PPS and 39 for the SEI.
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01};
const Bytes kHevcSps = {0x42, 0x01, 0x01, 0x01, 0x60};
const Bytes kHevcPps = {0x44, 0x01, 0xC1, 0x72};
const Bytes kSei = {0x4E, 0x01, 0x05, 0x1A};

// An HEVC configuration record; `profile` is general_profile_idc, `bitDepth` the luma depth.
Bytes HevcRecord(unsigned profile, unsigned bitDepth, const std::vector<std::pair<BYTE, Bytes>>& arrays,
                 unsigned lengthSize = 4) {
  // The fixed part takes 23 bytes, the last of which is the array count. Fields not set below stay
  // zero.
  Bytes record(23, 0);
  record[0] = 1;
  record[1] = static_cast<BYTE>(profile);
  record[12] = 93;  // level 3.1
  record[16] = 0xFD;  // 4:2:0
  // Bit depths are stored less 8, so 10 bits give 0xFA. A `bitDepth` below 8 would wrap around.
  record[17] = static_cast<BYTE>(0xF8 | (bitDepth - 8));
  record[18] = static_cast<BYTE>(0xF8 | (bitDepth - 8));
  record[21] = static_cast<BYTE>(0x0C | (lengthSize - 1));
  record[22] = static_cast<BYTE>(arrays.size());
  // Each entry becomes an array of its own: the type with the 0x80 completeness bit, a two-byte
  // unit count of 1, then the unit behind its length.
  for (const auto& [type, unit] : arrays) record = Join({record, {static_cast<BYTE>(0x80 | type), 0, 1}, Sized(unit)});
  return record;
}

TEST(H26xTypes, HevcFromItsConfigurationRecord) {
  struct Case {
    const char* name;
    unsigned profileIdc, bitDepth;
    std::optional<UINT32> profile;
  };
  // The expected profile is a Media Foundation number, not always the one in the record: 3 becomes
  // 20. With profile 0 the depth of 10 bits decides for 2, and range extensions (4) at 12 bits
  // become 3.
  const Case cases[] = {
      {"Main", 1, 8, 1}, {"Main 10", 2, 10, 2}, {"Main Still Picture", 3, 8, 20},
      {"no profile, 10 bits", 0, 10, 2}, {"range extensions 12 bits", 4, 12, 3},
  };
  // Arrays out of order and an SEI: the sequence header is VPS, SPS, PPS.
  const std::vector<std::pair<BYTE, Bytes>> arrays = {{33, kHevcSps}, {32, kVps}, {39, kSei}, {34, kHevcPps}};
  // The SEI is left out, since the header holds parameter sets alone.
  const Bytes header = Join({kStart, kVps, kStart, kHevcSps, kStart, kHevcPps});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(VideoTrack("V_MPEGH/ISO/HEVC", HevcRecord(c.profileIdc, c.bitDepth, arrays, 3)));
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), MFVideoFormat_HEVC);
    EXPECT_EQ(U32(t, MF_MT_MPEG2_PROFILE), c.profile);
    EXPECT_EQ(U32(t, MF_MT_MPEG2_LEVEL), 93u);
    EXPECT_EQ(Blob(t, MF_MT_MPEG_SEQUENCE_HEADER), header);
    EXPECT_EQ(built.stream.layout.kind, mftypes::SampleLayout::Kind::kAnnexB);
    EXPECT_EQ(built.stream.layout.lengthSize, 3u);
    EXPECT_EQ(built.stream.layout.parameterSets, header);
  }
}

TEST(H26xTypes, DamagedHevcRecords) {
  const Bytes whole = HevcRecord(1, 8, {{32, kVps}, {33, kHevcSps}, {34, kHevcPps}});
  Bytes lying = HevcRecord(1, 8, {{32, kVps}, {33, kHevcSps}});
  lying[22] = 9;  // more arrays than it holds
  Bytes unitPastEnd = HevcRecord(1, 8, {{32, kVps}, {33, kHevcSps}});
  // The record ends with a two-byte length and the SPS bytes, so this index is the low byte of
  // that length. It now claims 200 bytes where five are left.
  unitPastEnd[unitPastEnd.size() - kHevcSps.size() - 1] = 200;
  struct Case {
    const char* name;
    Bytes record;
    HRESULT hr;
    Bytes header;
  };
  // Byte 21 holds the length size. A record of 21 bytes stops just before it and is refused, while
  // one of 22 bytes has it and gets a type, though without parameter sets. The last case removes 8
  // of the 9 bytes of the PPS array, which leaves one byte of its header.
  const Case cases[] = {
      {"shorter than the fixed fields", Bytes(whole.begin(), whole.begin() + 21), S_FALSE, {}},
      {"no array count", Bytes(whole.begin(), whole.begin() + 22), S_OK, {}},
      {"more arrays than it holds", lying, S_OK, Join({kStart, kVps, kStart, kHevcSps})},
      {"a unit past the end", unitPastEnd, S_OK, Join({kStart, kVps})},
      {"cut inside an array header", Bytes(whole.begin(), whole.end() - kHevcPps.size() - 4), S_OK,
       Join({kStart, kVps, kStart, kHevcSps})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(VideoTrack("V_MPEGH/ISO/HEVC", c.record));
    ASSERT_EQ(built.hr, c.hr);
    if (c.hr != S_OK) continue;
    // Units read whole before the damage stay, and nothing from the broken part is added.
    EXPECT_EQ(built.stream.layout.parameterSets, c.header);
  }
}

}  // namespace
