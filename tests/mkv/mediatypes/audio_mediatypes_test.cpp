// Audio media types: the wave formats, AAC configurations, Vorbis records, ACM and RealAudio
// blocks each codec identifier gets.
#include "mkv/mediatypes/audio_mediatypes.h"

#include <gtest/gtest.h>

#include "built_mediatype.h"
#include "track_fixture.h"

using namespace mediatype_test;

namespace {

// Pairs the audio builder with the shared fixture, so a test sees its result code, media type and
// buffer size together in one `Built`.
Built Build(const CMkvTrackEntry& track) { return BuildWith(BuildAudioMediaType, track); }

// A `bitDepth` of 0 leaves the BitDepth element unset instead of storing a 0, which is how the
// tests below describe a track that does not state its depth. Rate and channels are set in every
// case, even to values that make no sense.
CMkvTrackEntry Audio(const std::string& id, double rate, uint64_t channels, uint64_t bitDepth = 0,
                     const Bytes& data = {}) {
  CMkvTrackEntry track = Track(id, data);
  SetFloat(track.Audio.SamplingFrequency, rate);
  SetUInt(track.Audio.Channels, channels);
  if (bitDepth) SetUInt(track.Audio.BitDepth, bitDepth);
  return track;
}

// WAVEFORMATEX fields.
uint16_t Tag(const CMediaType& t) { return U16(t, 0); }
uint16_t Channels(const CMediaType& t) { return U16(t, 2); }
uint32_t Rate(const CMediaType& t) { return U32(t, 4); }
uint32_t ByteRate(const CMediaType& t) { return U32(t, 8); }
uint16_t BlockAlign(const CMediaType& t) { return U16(t, 12); }
uint16_t Bits(const CMediaType& t) { return U16(t, 14); }
// Counts the bytes that follow the 18 fixed ones, so codec data is read from offset 18. It is the
// size the header states, which some codecs below keep smaller than the space really present in
// `cbFormat`.
uint16_t ExtraSize(const CMediaType& t) { return U16(t, 16); }

// Holds for each codec family that calls it: the type's sample size and the buffer size reported
// beside it must both be 256000, so a change to one needs the same change to the other.
void ExpectAudioSampling(const Built& built) {
  EXPECT_EQ(built.type.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(built.type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(built.type.lSampleSize, 256000u);
  EXPECT_EQ(built.bufferSize, 256000u);
}

}  // namespace

// Every row gets the same 30 bytes of private data. The rows without `withPrivate` therefore prove
// that the builder drops the data for those codecs, not merely that there was none to copy.
TEST(AudioMediaTypes, WaveHeaderCodecs) {
  struct Case {
    const char* id;
    uint16_t tag;
    bool withPrivate;
  };
  const Case cases[] = {
      {"A_AC3", 0x2000, false},         {"A_MPEG/L3", 0x0055, false},      {"A_DTS", 0x2001, false},
      {"A_PCM/INT/LIT", 0x0001, false}, {"A_PCM/FLOAT/IEEE", 0x0003, false}, {"A_TTA1", 0x77A1, true},
      {"A_WAVPACK4", 0x5756, true},     {"A_FLAC", 0xF1AC, true},          {"A_OPUS", 0x704F, true},
      {"A_AAC", 0x00FF, true},          {"A_MPEG/L2", 0x0050, true},       {"A_MPEG/L1", 0x0050, true},
  };
  const Bytes data = Filled(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Built built = Build(Audio(c.id, 48000.0, 2, 16, data));
    // Stops the test here because the checks below read into the format block, which a skipped
    // track leaves empty. The rows after a failing one are then not run.
    ASSERT_EQ(built.hr, S_OK);
    ExpectAudioSampling(built);
    const CMediaType& t = built.type;
    EXPECT_EQ(t.bTemporalCompression, FALSE);
    EXPECT_EQ(t.formattype, FORMAT_WaveFormatEx);
    // The subtype is normally derived from the wave tag; FLAC is the exception, with a subtype of
    // its own while its tag stays in the header.
    EXPECT_EQ(t.subtype, c.tag == 0xF1AC ? MEDIASUBTYPE_FlacFrames : FourccGuid(c.tag));
    EXPECT_EQ(Tag(t), c.tag);
    EXPECT_EQ(Channels(t), 2u);
    EXPECT_EQ(Rate(t), 48000u);
    EXPECT_EQ(Bits(t), 16u);
    // Two channels of 16 bits make 2 * 16 / 8 = 4 bytes, and 48000 * 4 gives the byte rate of
    // 192000. The compressed codecs in the table follow the same arithmetic once a bit depth is
    // set.
    EXPECT_EQ(BlockAlign(t), 4u);
    EXPECT_EQ(ByteRate(t), 192000u);
    ASSERT_EQ(t.cbFormat, 18u + (c.withPrivate ? 30 : 0));
    EXPECT_EQ(ExtraSize(t), c.withPrivate ? 30u : 0u);
    if (c.withPrivate) { EXPECT_EQ(Range(t, 18, 30), data); }
  }
}

TEST(AudioMediaTypes, WaveHeaderFields) {
  // PCM: the block alignment and byte rate follow from the sample layout.
  Built pcm = Build(Audio("A_PCM/INT/LIT", 44100.0, 2, 16));
  ASSERT_EQ(pcm.hr, S_OK);
  EXPECT_EQ(BlockAlign(pcm.type), 4u);
  EXPECT_EQ(ByteRate(pcm.type), 176400u);
  EXPECT_EQ(ExtraSize(pcm.type), 0u);
  EXPECT_EQ(pcm.type.cbFormat, 18u);

  // Compressed audio without a bit depth: block alignment 1, byte rate = sampling rate.
  Built ac3 = Build(Audio("A_AC3", 48000.0, 6));
  ASSERT_EQ(ac3.hr, S_OK);
  EXPECT_EQ(BlockAlign(ac3.type), 1u);
  EXPECT_EQ(ByteRate(ac3.type), 48000u);

  // MPEG layers 1 and 2 always have room for the MPEG-1 wave format.
  Built layer2 = Build(Audio("A_MPEG/L2", 48000.0, 2));
  ASSERT_EQ(layer2.hr, S_OK);
  // The 40 bytes are the 18 fixed ones and 22 for the rest of the MPEG-1 structure. The stated
  // extra size stays 0, so only `cbFormat` shows that room.
  EXPECT_EQ(layer2.type.cbFormat, 40u);
  EXPECT_EQ(ExtraSize(layer2.type), 0u);

  // Values a file may hold that do not fit the fields stay defined.
  Built odd = Build(Audio("A_PCM/INT/LIT", -5.0, 65535, 65535));
  ASSERT_EQ(odd.hr, S_OK);
  // A negative rate is held at 0 and one above 32 bits at the largest value. The limits have to
  // apply before the conversion, since casting an out-of-range double to an integer is undefined
  // in C++.
  EXPECT_EQ(Rate(odd.type), 0u);
  Built fast = Build(Audio("A_PCM/INT/LIT", 1e30, 2, 16));
  ASSERT_EQ(fast.hr, S_OK);
  EXPECT_EQ(Rate(fast.type), 0xFFFFFFFFu);
}

// These tracks carry no private data, so the configuration has to come from the identifier, rate
// and channel count. For the SBR profiles it grows from 2 to 5 bytes and the header states the
// doubled output rate: 24000 becomes 48000.
TEST(AudioMediaTypes, AacConfigurationFromTheProfile) {
  struct Case {
    const char* id;
    double rate;
    uint64_t channels;
    Bytes config;
    uint32_t outRate;
  };
  // In the 16-channel row, 16 is binary 10000: its fifth bit would land in the lowest bit of the
  // neighbouring frequency index and change the rate, so the channel field must become 0 instead.
  const Case cases[] = {
      {"A_AAC/MPEG4/LC", 48000.0, 2, {0x11, 0x90}, 48000},
      {"A_AAC/MPEG4/LC/SBR", 24000.0, 2, {0x13, 0x10, 0x56, 0xE5, 0x98}, 48000},
      {"A_AAC/MPEG2/MAIN", 44100.0, 2, {0x0A, 0x10}, 44100},
      {"A_AAC/MPEG4/SSR", 8000.0, 1, {0x1D, 0x88}, 8000},
      {"A_AAC/MPEG4/LTP", 96000.0, 6, {0x20, 0x30}, 96000},
      {"A_AAC/MPEG2/LC/SBR", 22050.0, 1, {0x13, 0x88, 0x56, 0xE5, 0xA0}, 44100},
      // 16 channels do not fit the 4-bit configuration: 0, the frequency bit left intact.
      {"A_AAC/MPEG4/LC", 44100.0, 16, {0x12, 0x00}, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Built built = Build(Audio(c.id, c.rate, c.channels));
    ASSERT_EQ(built.hr, S_OK);
    ExpectAudioSampling(built);
    const CMediaType& t = built.type;
    EXPECT_EQ(t.subtype, FourccGuid(0x00FF));
    EXPECT_EQ(t.formattype, FORMAT_WaveFormatEx);
    // The block is 18 + 5 bytes for every profile, even where the configuration takes only 2. The
    // extra size, checked below, tells how many of the five count.
    ASSERT_EQ(t.cbFormat, 23u);
    EXPECT_EQ(Tag(t), 0x00FFu);
    EXPECT_EQ(ExtraSize(t), c.config.size());
    EXPECT_EQ(Range(t, 18, c.config.size()), c.config);
    EXPECT_EQ(Rate(t), c.outRate);
  }
  // An unknown or empty profile skips the track; there is no fall back to a plain configuration.
  EXPECT_EQ(Build(Audio("A_AAC/MPEG4/HE", 48000.0, 2)).hr, S_FALSE);
  EXPECT_EQ(Build(Audio("A_AAC/", 48000.0, 2)).hr, S_FALSE);
}

TEST(AudioMediaTypes, VorbisRecord) {
  const Bytes id = Filled(30, 1), comment = Filled(79, 2), setup = Filled(3000, 3);
  // The first byte is the number of packets less one, then come the sizes of all but the last:
  // 0x1E is 30 and 0x4F is 79. The setup packet has no size of its own and takes the remaining
  // 3000 bytes.
  const Bytes data = Join({{0x02, 0x1E, 0x4F}, id, comment, setup});
  for (const char* codec : {"A_VORBIS", "A_VORBIS2"}) {
    SCOPED_TRACE(codec);
    Built built = Build(Audio(codec, 44100.0, 2, 0, data));
    ASSERT_EQ(built.hr, S_OK);
    ExpectAudioSampling(built);
    const CMediaType& t = built.type;
    const bool two = std::string(codec) == "A_VORBIS2";
    EXPECT_EQ(t.subtype, two ? MEDIASUBTYPE_Vorbis2 : MEDIASUBTYPE_Vorbis);
    EXPECT_EQ(t.formattype, two ? FORMAT_VorbisFormat2 : FORMAT_VorbisFormat);
    // A 24-byte header of six 32-bit fields precedes the packets: 24 + 30 + 79 + 3000 = 3133. Both
    // identifiers share this layout and differ only in their GUIDs.
    ASSERT_EQ(t.cbFormat, 3133u);
    EXPECT_EQ(U32(t, 0), 2u);
    EXPECT_EQ(U32(t, 4), 44100u);
    EXPECT_EQ(U32(t, 8), 0u);
    EXPECT_EQ(U32(t, 12), 30u);
    EXPECT_EQ(U32(t, 16), 79u);
    EXPECT_EQ(U32(t, 20), 3000u);
    EXPECT_EQ(Range(t, 24, 3109), Join({id, comment, setup}));
  }

  // A lace size of 255 continues into the next byte.
  const Bytes longComment = Filled(300, 5);
  // The comment packet's size is spread over two bytes, 255 + 45 = 300. If 0xFF were taken as a
  // complete size, 45 would be read as packet data and both later sizes would be wrong.
  Built laced = Build(Audio("A_VORBIS", 48000.0, 1, 0, Join({{0x02, 30, 0xFF, 45}, id, longComment, setup})));
  ASSERT_EQ(laced.hr, S_OK);
  EXPECT_EQ(U32(laced.type, 16), 300u);
  EXPECT_EQ(U32(laced.type, 20), 3000u);
}

TEST(AudioMediaTypes, VorbisDataThatIsNotThreePackets) {
  const Bytes packets = Filled(200);
  // In the fourth row the sizes claim 30 + 240 = 270 bytes where 100 follow. In the fifth each
  // 0xFF asks for another byte until the data ends, and the last row stops before its second size.
  const Bytes cases[] = {
      Join({{0x01, 0x1E}, packets}),             // two packets
      Join({{0x03, 0x1E, 0x1E, 0x1E}, packets}),  // four
      {},                                         // nothing
      Join({{0x02, 0x1E, 0xF0}, Filled(100)}),    // the sizes run past the data
      Join({{0x02}, Bytes(8, 0xFF)}),             // the lacing itself runs past the data
      {0x02, 0x1E},
  };
  for (const Bytes& data : cases) EXPECT_EQ(Build(Audio("A_VORBIS", 48000.0, 2, 0, data)).hr, S_FALSE);
}

TEST(AudioMediaTypes, AcmFormatBlock) {
  // A complete WAVEFORMATEX with extra bytes: it becomes the whole block.
  const Bytes wave = {0x61, 0x01, 2, 0, 0x80, 0xBB, 0, 0, 0, 0x7D, 0, 0, 0x00, 0x10, 0, 0, 4, 0, 9, 8, 7, 6};
  // The track says 8000 Hz and one channel while the block says 48000 and two, so the comparison
  // of the whole block below also shows that the block wins over the track's own settings.
  CMkvTrackEntry track = Audio("A_MS/ACM", 8000.0, 1, 0, wave);
  Built built = Build(track);
  ASSERT_EQ(built.hr, S_OK);
  ExpectAudioSampling(built);
  EXPECT_EQ(built.type.subtype, FourccGuid(0x0161));
  EXPECT_EQ(built.type.formattype, FORMAT_WaveFormatEx);
  EXPECT_EQ(Range(built.type, 0, built.type.cbFormat), wave);

  // An extra size that promises more bytes than the block holds is cut to what it holds.
  Bytes overstated = wave;
  // Byte 16 is the low byte of the extra size, which now claims 200 bytes where 4 follow.
  overstated[16] = 200;
  Built cut = Build(Audio("A_MS/ACM", 8000.0, 1, 0, overstated));
  ASSERT_EQ(cut.hr, S_OK);
  ASSERT_EQ(cut.type.cbFormat, wave.size());
  EXPECT_EQ(ExtraSize(cut.type), 4u);

  // Shorter than the fixed fields: skipped instead of handing out a short block.
  EXPECT_EQ(Build(Audio("A_MS/ACM", 8000.0, 1, 0, Bytes(wave.begin(), wave.begin() + 17))).hr, S_FALSE);
  EXPECT_EQ(Build(Audio("A_MS/ACM", 8000.0, 1)).hr, S_FALSE);
}

TEST(AudioMediaTypes, RealAudio) {
  struct Case {
    const char* id;
    uint16_t tag;
    uint32_t code;
  };
  // The subtype comes from the text behind "A_REAL/", so an identifier without a known wave tag
  // still builds, with tag 0. "CO" yields 0x4F43: 'C' in the low byte, 'O' above it and zeros in
  // the upper two.
  const Case cases[] = {
      {"A_REAL/COOK", 0x2004, FourccFromText("COOK")}, {"A_REAL/SIPR", 0x0130, FourccFromText("SIPR")},
      {"A_REAL/ATRC", 0x0270, FourccFromText("ATRC")}, {"A_REAL/14_4", 0x2002, FourccFromText("14_4")},
      {"A_REAL/28_8", 0x2003, FourccFromText("28_8")}, {"A_REAL/RALF", 0x0000, FourccFromText("RALF")},
      {"A_REAL/CO", 0x0000, 0x4F43},  // a short identifier: no bytes from past its end
  };
  const Bytes data = Filled(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Built built = Build(Audio(c.id, 44100.0, 2, 16, data));
    ASSERT_EQ(built.hr, S_OK);
    ExpectAudioSampling(built);
    const CMediaType& t = built.type;
    EXPECT_EQ(t.bTemporalCompression, TRUE);
    EXPECT_EQ(t.subtype, FourccGuid(c.code));
    EXPECT_EQ(Tag(t), c.tag);
    EXPECT_EQ(ExtraSize(t), 0u);  // although the codec data follows
    // Since the extra size says 0, `cbFormat` is the only field that accounts for the 40 bytes of
    // codec data.
    ASSERT_EQ(t.cbFormat, 18u + 40);
    EXPECT_EQ(Range(t, 18, 40), data);
    EXPECT_EQ(BlockAlign(t), 4u);
  }
}

TEST(AudioMediaTypes, EAc3TrueHdAlacAndBigEndianPcm) {
  struct Case {
    const char* id;
    uint64_t bits;
    GUID subtype;
    bool withPrivate;
  };
  // For big-endian PCM the bit depth picks the subtype. Samples of 8 bits have no byte order, so
  // they get the ordinary PCM subtype.
  const Case cases[] = {
      {"A_EAC3", 0, MFAudioFormat_Dolby_DDPlus, false},
      {"A_TRUEHD", 24, MEDIASUBTYPE_DOLBY_TRUEHD, false},
      {"A_ALAC", 16, FourccGuid(0x6C61), true},
      {"A_PCM/INT/BIG", 16, FourccGuid(FourccFromText("twos")), false},
      {"A_PCM/INT/BIG", 24, FourccGuid(FourccFromText("in24")), false},
      {"A_PCM/INT/BIG", 8, MEDIASUBTYPE_PCM, false},
  };
  const Bytes data = Filled(24);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.bits));
    Built built = Build(Audio(c.id, 48000.0, 2, c.bits, data));
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(built.type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(built.type.subtype, c.subtype);
    EXPECT_EQ(built.type.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(ExtraSize(built.type), c.withPrivate ? data.size() : 0u);
    if (c.withPrivate) { EXPECT_EQ(Range(built.type, 18, data.size()), data); }
  }
}

TEST(AudioMediaTypes, UnknownIdentifiersAreSkipped) {
  // Matching is case-sensitive and covers the whole identifier: "A_AAC2" and "A_PCM/INT/BIGGER"
  // begin like known ones and would slip through a prefix comparison.
  for (const char* id : {"A_ac3", "A_AAC2", "A_PCM/INT/BIGGER", ""}) {
    SCOPED_TRACE(id);
    Built built = Build(Audio(id, 48000.0, 2, 16, Filled(20)));
    EXPECT_EQ(built.hr, S_FALSE);
    // A skipped track must leave no format block behind, not even a partly filled one.
    EXPECT_EQ(built.type.cbFormat, 0u);
  }
}
