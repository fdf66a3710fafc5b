// AAC tracks: the AudioSpecificConfig in, MFAudioFormat_AAC with the HEAACWAVEINFO tail, profile
// and level, core channels and rate out; configurations made for tracks without one.
#include <gtest/gtest.h>

#include "mftype_fixture.h"

using namespace mftype_test;

namespace {

// The 12 bytes of HEAACWAVEINFO after its WAVEFORMATEX: raw payload, the profile and level.
Bytes Tail(BYTE profileLevel) { return {0, 0, profileLevel, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

TEST(AacTypes, FromTheAudioSpecificConfig) {
  struct Case {
    const char* name;
    Bytes config;
    double trackRate;
    uint64_t trackChannels;
    UINT32 channels, rate, profileLevel;
    std::optional<UINT32> mask;
  };
  const Case cases[] = {
      {"LC stereo 48 kHz", {0x11, 0x90}, 48000, 2, 2, 48000, 0x29, 0x3},
      {"LC 5.1 48 kHz (the documented example)", {0x11, 0xB0}, 48000, 6, 6, 48000, 0x2A, 0x3F},
      {"LC 96 kHz stereo", {0x10, 0x10}, 96000, 2, 2, 96000, 0x2B, 0x3},
      {"LC 7.1", {0x11, 0xB8}, 48000, 8, 8, 48000, 0xFE, 0x63F},
      {"channels from the track (PCE)", {0x11, 0x80, 0x00}, 48000, 4, 4, 48000, 0x2A, std::nullopt},
      // Hierarchical SBR: object type 5, core 24 kHz, SBR 48 kHz, core object type LC.
      {"HE-AAC explicit", {0x2B, 0x11, 0x88, 0x00}, 24000, 2, 2, 24000, 0x2C, 0x3},
      // Backward compatible: LC 22.05 kHz stereo, sync extension 0x2B7, SBR at 44.1 kHz.
      {"HE-AAC sync extension", {0x13, 0x90, 0x56, 0xE5, 0xA0}, 22050, 2, 2, 22050, 0x2C, 0x3},
      // Object type 29 (PS): core 24 kHz mono, PS/SBR 48 kHz.
      {"HE-AAC v2", {0xEB, 0x09, 0x88, 0x00}, 24000, 2, 1, 24000, 0x30, 0x4},
      {"escaped sample rate", {0x17, 0x80, 0x01, 0xF4, 0x10}, 1000, 2, 2, 1000, 0x29, 0x3},
      {"Main profile", {0x09, 0x90}, 48000, 2, 2, 48000, 0xFE, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(AudioTrack("A_AAC", c.config, c.trackRate, c.trackChannels));
    ASSERT_EQ(built.hr, S_OK);
    IMFMediaType* t = built.type();
    EXPECT_EQ(Guid(t, MF_MT_MAJOR_TYPE), MFMediaType_Audio);
    EXPECT_EQ(Guid(t, MF_MT_SUBTYPE), MFAudioFormat_AAC);
    EXPECT_EQ(U32(t, MF_MT_AAC_PAYLOAD_TYPE), 0u);
    EXPECT_EQ(U32(t, MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION), c.profileLevel);
    EXPECT_EQ(Blob(t, MF_MT_USER_DATA), Join({Tail(static_cast<BYTE>(c.profileLevel)), c.config}));
    EXPECT_EQ(U32(t, MF_MT_AUDIO_NUM_CHANNELS), c.channels);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_SAMPLES_PER_SECOND), c.rate);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_CHANNEL_MASK), c.mask);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
    // Compressed: no sample size, no byte rate.
    EXPECT_EQ(U32(t, MF_MT_SAMPLE_SIZE), std::nullopt);
    EXPECT_EQ(U32(t, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), std::nullopt);
    EXPECT_EQ(U32(t, MF_MT_FIXED_SIZE_SAMPLES), 0u);
  }
}

TEST(AacTypes, ConfigurationsMadeFromTheTrack) {
  struct Case {
    const char* name;
    const char* id;
    Bytes codecPrivate;
    double rate;
    uint64_t channels;
    double outputRate;
    Bytes config;
    UINT32 profileLevel;
  };
  const Case cases[] = {
      {"A_AAC without a configuration", "A_AAC", {}, 44100, 2, 0, {0x12, 0x10}, 0x29},
      {"A_AAC with one byte", "A_AAC", {0x12}, 48000, 1, 0, {0x11, 0x88}, 0x29},
      {"LC profile ID", "A_AAC/MPEG4/LC", {}, 48000, 2, 0, {0x11, 0x90}, 0x29},
      {"MPEG-2 Main", "A_AAC/MPEG2/MAIN", {}, 32000, 2, 0, {0x0A, 0x90}, 0xFE},
      {"SBR profile ID", "A_AAC/MPEG4/LC/SBR", {}, 24000, 2, 0, {0x13, 0x10, 0x56, 0xE5, 0x98}, 0x2C},
      {"rate off the table", "A_AAC/MPEG4/LC", {}, 44000, 2, 0, {0x17, 0x80, 0x55, 0xF0, 0x10}, 0x29},
      // Implicit SBR: a plain LC configuration, but the track plays at twice the core rate.
      {"implicit SBR", "A_AAC", {0x13, 0x10}, 24000, 2, 48000, {0x13, 0x10}, 0x2C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMkvTrackEntry track = AudioTrack(c.id, c.codecPrivate, c.rate, c.channels);
    if (c.outputRate) SetFloat(track.Audio.OutputSamplingFrequency, c.outputRate);
    Built built = Build(track);
    ASSERT_EQ(built.hr, S_OK);
    EXPECT_EQ(Blob(built.type(), MF_MT_USER_DATA), Join({Tail(static_cast<BYTE>(c.profileLevel)), c.config}));
    EXPECT_EQ(U32(built.type(), MF_MT_AUDIO_SAMPLES_PER_SECOND), static_cast<UINT32>(c.rate));
    EXPECT_EQ(built.stream.layout.kind, mftypes::SampleLayout::Kind::kAsStored);
  }
  // Neither a configuration nor a rate to make one from; an unknown profile.
  EXPECT_EQ(Build(AudioTrack("A_AAC", {}, 0, 2)).hr, S_FALSE);
  EXPECT_EQ(Build(AudioTrack("A_AAC/MPEG4/XYZ", {}, 48000, 2)).hr, S_FALSE);
}

}  // namespace
