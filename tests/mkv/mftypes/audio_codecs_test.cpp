// The other audio codecs: subtypes, what their codec data becomes, PCM's fixed layout and the
// big-endian byte swap, and no invented sample size or byte rate for compressed audio.
#include <gtest/gtest.h>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

// The channel mask PcmLayouts expects, with nullopt meaning that the attribute must be absent. The
// compressed codecs differ, stereo A_MPEG/L2 for one has no mask, so their table spells the masks
// out.
std::optional<UINT32> DefaultMask(uint64_t channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 6: return 0x3F;
    default: return std::nullopt;
  }
}

TEST(AudioCodecTypes, CompressedSubtypesAndCodecData) {
  // Each row gets these same three bytes as codec data, so userData tells what becomes of them:
  // nullopt means dropped, data means passed on unchanged, and for A_MPEG/L3 a 12-byte tail
  // replaces them.
  const Bytes data = {0x01, 0x02, 0x03};
  struct Case {
    const char* id;
    uint64_t channels;
    GUID subtype;
    std::optional<Bytes> userData;
    std::optional<UINT32> mask;
  };
  const Case cases[] = {
      {"A_AC3", 6, MFAudioFormat_Dolby_AC3, std::nullopt, 0x3F},
      {"A_AC3/BSID9", 2, MFAudioFormat_Dolby_AC3, std::nullopt, std::nullopt},
      {"A_EAC3", 8, MFAudioFormat_Dolby_DDPlus, std::nullopt, 0x63F},
      {"A_TRUEHD", 2, MEDIASUBTYPE_DOLBY_TRUEHD, std::nullopt, std::nullopt},
      {"A_DTS", 6, MFAudioFormat_DTS_RAW, std::nullopt, 0x3F},
      {"A_MPEG/L2", 2, MFAudioFormat_MPEG, std::nullopt, std::nullopt},
      // MPEGLAYER3WAVEFORMAT after its WAVEFORMATEX: wID 1, flags, block size, frames per block 1, delay.
      {"A_MPEG/L3", 2, MFAudioFormat_MP3, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, std::nullopt},
      {"A_TTA1", 2, FourccGuid(0x77A1), data, std::nullopt},
      {"A_WAVPACK4", 2, FourccGuid(0x5756), data, std::nullopt},
      {"A_REAL/COOK", 2, FourccGuid(FourccFromText("COOK")), data, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Built built = Build(AudioTrack(c.id, data, 48000, c.channels));
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_MAJOR_TYPE), MFMediaType_Audio);
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), c.subtype);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_NUM_CHANNELS), c.channels);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_CHANNEL_MASK), c.mask);
    EXPECT_EQ(Blob(t, MF_MT_USER_DATA), c.userData);
    EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), std::nullopt);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), std::nullopt);
    // Absent and zero are different answers here: sample size and byte rate must not be set at
    // all, while this flag must be present with the value 0.
    EXPECT_EQ(U32(t, MF_MT_FIXED_SIZE_SAMPLES), 0u);
    EXPECT_EQ(U32(t, MF_MT_ALL_SAMPLES_INDEPENDENT), 1u);
  }
}

TEST(AudioCodecTypes, PcmLayouts) {
  using Kind = mftypes::SampleLayout::Kind;
  struct Case {
    const char* id;
    uint64_t bits, channels;
    GUID subtype;
    // A sample takes whole bytes, so 20 bits go into a 24-bit container, and blockAlign is 3 bytes
    // * 2 channels = 6. validBits is then 20; where the container is full the attribute must be
    // absent.
    UINT32 blockAlign, containerBits;
    std::optional<UINT32> validBits;
    Kind layout;
    // Compared for kSwapBytes rows only; the 2 in the other rows has no effect. It counts the
    // bytes of one sample, not of a block: 16-bit stereo has a block of 4 but swaps in units of 2.
    unsigned sampleBytes;
  };
  const Case cases[] = {
      {"A_PCM/INT/LIT", 16, 2, MFAudioFormat_PCM, 4, 16, std::nullopt, Kind::kAsStored, 2},
      {"A_PCM/INT/LIT", 24, 6, MFAudioFormat_PCM, 18, 24, std::nullopt, Kind::kAsStored, 2},
      {"A_PCM/INT/LIT", 20, 2, MFAudioFormat_PCM, 6, 24, 20u, Kind::kAsStored, 2},
      {"A_PCM/INT/BIG", 16, 2, MFAudioFormat_PCM, 4, 16, std::nullopt, Kind::kSwapBytes, 2},
      {"A_PCM/INT/BIG", 24, 1, MFAudioFormat_PCM, 3, 24, std::nullopt, Kind::kSwapBytes, 3},
      {"A_PCM/INT/BIG", 8, 2, MFAudioFormat_PCM, 2, 8, std::nullopt, Kind::kAsStored, 2},  // one byte: no order
      {"A_PCM/FLOAT/IEEE", 32, 2, MFAudioFormat_Float, 8, 32, std::nullopt, Kind::kAsStored, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.bits) + " bits, " + std::to_string(c.channels));
    CMkvTrackEntry track = AudioTrack(c.id, {}, 48000, c.channels);
    SetUInt(track.Audio.BitDepth, c.bits);
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), c.subtype);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_BLOCK_ALIGNMENT), c.blockAlign);
    EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), c.blockAlign);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), c.blockAlign * 48000);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_BITS_PER_SAMPLE), c.containerBits);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE), c.validBits);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_CHANNEL_MASK), DefaultMask(c.channels));
    EXPECT_EQ(U32(t, MF_MT_FIXED_SIZE_SAMPLES), 1u);
    EXPECT_EQ(U32(t, MF_MT_COMPRESSED), 0u);
    EXPECT_EQ(built.stream.layout.kind, c.layout);
    if (c.layout == Kind::kSwapBytes) { EXPECT_EQ(built.stream.layout.sampleBytes, c.sampleBytes); }
  }
  EXPECT_EQ(Build(AudioTrack("A_PCM/INT/LIT", {}, 48000, 0)).hr, S_FALSE);  // no channels
}

// The tracks claim 44100 Hz and 2 channels. Where the codec data says otherwise, the type must
// follow the codec data.
TEST(AudioCodecTypes, FieldsFromTheCodecData) {
  // FLAC: "fLaC", the STREAMINFO block header, STREAMINFO with 96 kHz, 6 channels, 24 bits.
  Bytes flac = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0,
                0x17, 0x70, 0x0B, 0x70, 0, 0, 0, 0};
  // 4 bytes of marker, 4 of block header and 34 of STREAMINFO make 42. The packed fields start at
  // byte 18: the 20 bits 0x17700 are 96000 Hz, the next three bits 101 are 5, channels less one,
  // and the next five bits 10111 are 23, bits per sample less one.
  flac.resize(42, 0);
  Built f = Build(AudioTrack("A_FLAC", flac, 44100, 2));
  ASSERT_EQ(f.hr, S_OK);
  EXPECT_EQ(Guid(f.type(), MF_MT_SUBTYPE), MFAudioFormat_FLAC);
  EXPECT_EQ(Blob(f.type(), MF_MT_USER_DATA), flac);
  EXPECT_EQ(U32(f.type(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 96000u);
  EXPECT_EQ(U32(f.type(), MF_MT_AUDIO_NUM_CHANNELS), 6u);
  EXPECT_EQ(U32(f.type(), MF_MT_AUDIO_BITS_PER_SAMPLE), 24u);

  // Opus: OpusHead, version 1, 2 channels, pre-skip 312, input rate 44100; decoded at 48 kHz.
  const Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x44, 0xAC, 0, 0, 0, 0, 0};
  Built o = Build(AudioTrack("A_OPUS", head, 44100, 2));
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(Guid(o.type(), MF_MT_SUBTYPE), MFAudioFormat_Opus);
  EXPECT_EQ(Blob(o.type(), MF_MT_USER_DATA), head);
  // 44100 stands both in the track and in the header, so 48000 can come from neither.
  EXPECT_EQ(U32(o.type(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);

  // ALAC: the 24-byte ALACSpecificConfig (4096-sample frames, 24 bits, 6 channels, 88200 Hz).
  const Bytes cookie = {0, 0, 0x10, 0, 0, 24, 40, 10, 14, 6, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x58, 0x88};
  Built a = Build(AudioTrack("A_ALAC", cookie, 44100, 2));
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(Guid(a.type(), MF_MT_SUBTYPE), MFAudioFormat_ALAC);
  EXPECT_EQ(Blob(a.type(), MF_MT_USER_DATA), cookie);
  EXPECT_EQ(U32(a.type(), MF_MT_AUDIO_BITS_PER_SAMPLE), 24u);
  EXPECT_EQ(U32(a.type(), MF_MT_AUDIO_NUM_CHANNELS), 6u);
  EXPECT_EQ(U32(a.type(), MF_MT_AUDIO_SAMPLES_PER_SECOND), 88200u);
  // With its last byte cut off, the configuration is 23 bytes long and the sample rate at its end
  // is incomplete. The track is then refused, although it carries a rate and channels of its own.
  EXPECT_EQ(Build(AudioTrack("A_ALAC", Bytes(cookie.begin(), cookie.end() - 1), 44100, 2)).hr, S_FALSE);

  // Vorbis: the three Xiph-laced headers become the record of sizes and packets.
  const Bytes vorbis = {2, 3, 2, 0x01, 'v', 'o', 0x03, 'v', 0x05, 'v', 'o', 'r'};
  // The first byte is the packet count less one, then come the sizes of all packets but the last:
  // 3 and 2. The last packet takes what remains, 12 - 3 - 5 = 4 bytes.
  Built v = Build(AudioTrack("A_VORBIS", vorbis, 44100, 2));
  ASSERT_EQ(v.hr, S_OK);
  EXPECT_EQ(Guid(v.type(), MF_MT_SUBTYPE), MFAudioFormat_Vorbis);
  // Six little-endian 32-bit values, then the packets without their lacing: 2 channels and 44100
  // Hz as in the track, a zero, and the sizes 3, 2 and 4.
  const Bytes record = {2, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0,
                        0x01, 'v', 'o', 0x03, 'v', 0x05, 'v', 'o', 'r'};
  EXPECT_EQ(Blob(v.type(), MF_MT_USER_DATA), record);
  EXPECT_EQ(Build(AudioTrack("A_VORBIS", {1, 3, 0x01, 'v'}, 44100, 2)).hr, S_FALSE);  // two packets
}

TEST(AudioCodecTypes, AcmWaveFormats) {
  // A WAVEFORMATEXTENSIBLE for 5.1 PCM with 20 valid bits in 24; cbSize claims two bytes behind
  // the extensible part, the block holds one.
  Bytes ext = {0xFE, 0xFF, 6, 0, 0x80, 0xBB, 0, 0, 0x00, 0xF3, 0x0F, 0x00, 18, 0, 24, 0, 24, 0,
               20, 0, 0x3F, 0, 0, 0};
  const GUID pcm = MFAudioFormat_PCM;
  const BYTE* g = reinterpret_cast<const BYTE*>(&pcm);
  // The GUID is appended as it lies in memory, which on Windows is also its byte order inside a
  // WAVEFORMATEXTENSIBLE.
  ext.insert(ext.end(), g, g + 16);
  ext.push_back(0xAB);  // one extra byte behind the extensible part
  Built built = Build(AudioTrack("A_MS/ACM", ext, 48000, 6));
  ASSERT_EQ(built.hr, S_OK);
  IMFMediaType* t = built.type();
  EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), MFAudioFormat_PCM);
  EXPECT_EQ(U32(t, MF_MT_AUDIO_NUM_CHANNELS), 6u);
  // The header's own figure, 1045248, is expected, not the product of block and rate, 18 * 48000 =
  // 864000.
  EXPECT_EQ(U32(t, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 0x0FF300u);
  EXPECT_EQ(U32(t, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE), 20u);
  EXPECT_EQ(U32(t, MF_MT_AUDIO_CHANNEL_MASK), 0x3Fu);
  EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), 18u);
  // Only the byte behind the extensible part is left as user data; valid bits, mask and subtype
  // have gone into attributes of their own.
  EXPECT_EQ(Blob(t, MF_MT_USER_DATA), Bytes{0xAB});

  // A plain tag: its subtype, the extra bytes it holds (cbSize claims more).
  const Bytes wma = {0x61, 0x01, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0x27, 0, 0, 0x00, 0x08, 0, 0, 10, 0, 1, 2, 3};
  Built w = Build(AudioTrack("A_MS/ACM", wma, 44100, 2));
  ASSERT_EQ(w.hr, S_OK);
  EXPECT_EQ(Guid(w.type(), MF_MT_SUBTYPE), FourccGuid(0x0161));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Blob(w.type(), MF_MT_USER_DATA), (Bytes{1, 2, 3}));
  EXPECT_EQ(U32(w.type(), MF_MT_COMPRESSED), 1u);
  // 17 bytes are one short of a WAVEFORMATEX, so there is no complete header to read.
  EXPECT_EQ(Build(AudioTrack("A_MS/ACM", Bytes(17, 0), 44100, 2)).hr, S_FALSE);
}

// Identifiers are matched with their case, and a known beginning is not enough: A_DTS has a type,
// A_DTS/EXPRESS has none. The answer is S_FALSE, which SUCCEEDED accepts, so a caller has to
// compare with S_OK.
TEST(AudioCodecTypes, UnknownCodecsHaveNoType) {
  for (const char* id : {"A_MLP", "A_DTS/EXPRESS", "A_QUICKTIME", "A_ac3", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Build(AudioTrack(id, {1, 2}, 48000, 2)).hr, S_FALSE);
  }
}

}  // namespace
