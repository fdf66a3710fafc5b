// AAC: MFAudioFormat_AAC with raw frames (payload type 0), the HEAACWAVEINFO fields behind the
// wave format (12 bytes) followed by the AudioSpecificConfig as MF_MT_USER_DATA, the profile and
// level, and the core stream's channels and sample rate (ISO/IEC 14496-3; the decoder applies SBR
// and PS itself).
#include <cstring>
#include <vector>

#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

constexpr UINT32 kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
constexpr UINT32 kUnknownProfileLevel = 0xFE;

class BitReader {
 public:
  explicit BitReader(Bytes data) : data_(data) {}
  // `count` bits (at most 32), most significant first; false once the data has run out.
  bool Read(unsigned count, uint32_t& value) {
    if (count > Left()) return false;
    value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit_)
      value = value << 1 | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    return true;
  }
  size_t Left() const { return data_.size() * 8 - bit_; }

 private:
  Bytes data_;
  size_t bit_ = 0;
};

class BitWriter {
 public:
  void Write(unsigned count, uint32_t value) {
    for (unsigned i = count; i-- > 0; ++bit_) {
      if (bit_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= static_cast<BYTE>(0x80u >> (bit_ % 8));
    }
  }
  std::vector<BYTE> bytes;

 private:
  size_t bit_ = 0;
};

// What the decoder and the profile indication need from an AudioSpecificConfig.
struct AudioConfig {
  uint32_t objectType = 0;  // the core's (AAC-LC is 2)
  UINT32 sampleRate = 0;    // the core's
  UINT32 outputRate = 0;    // with SBR: the SBR rate; else the core's
  uint32_t channelConfig = 0;
  bool sbr = false;
  bool ps = false;
};

bool ReadObjectType(BitReader& bits, uint32_t& type) {
  if (!bits.Read(5, type)) return false;
  if (type != 31) return true;
  uint32_t extension = 0;
  if (!bits.Read(6, extension)) return false;
  type = 32 + extension;
  return true;
}

bool ReadRate(BitReader& bits, UINT32& rate) {
  uint32_t index = 0;
  if (!bits.Read(4, index)) return false;
  if (index == 15) return bits.Read(24, rate);
  rate = index < 13 ? kSampleRates[index] : 0;
  return true;
}

// False when the configuration is too short for its first fields. Explicit SBR/PS signalling,
// hierarchical or by the backward-compatible sync extension, is recognised; a configuration
// whose channels need a program config element is not searched for the sync extension.
bool ParseAudioConfig(Bytes data, AudioConfig& config) {
  BitReader bits(data);
  if (!ReadObjectType(bits, config.objectType) || !ReadRate(bits, config.sampleRate) ||
      !bits.Read(4, config.channelConfig))
    return false;
  config.outputRate = config.sampleRate;
  if (config.objectType == 5 || config.objectType == 29) {
    config.sbr = true;
    config.ps = config.objectType == 29;
    if (!ReadRate(bits, config.outputRate) || !ReadObjectType(bits, config.objectType)) return false;
    return true;
  }
  // GASpecificConfig of AAC-LC: frameLengthFlag, dependsOnCoreCoder, extensionFlag; then the
  // sync extension 0x2B7 when the stream signals SBR backward compatibly.
  uint32_t flags = 0, sync = 0, extensionType = 0, present = 0;
  if (config.objectType != 2 || config.channelConfig == 0 || !bits.Read(3, flags) || (flags & 2)) return true;
  if (bits.Left() < 16 || !bits.Read(11, sync) || sync != 0x2B7) return true;
  if (!ReadObjectType(bits, extensionType) || extensionType != 5 || !bits.Read(1, present) || !present) return true;
  UINT32 rate = 0;
  if (!ReadRate(bits, rate)) return true;
  config.sbr = true;
  config.outputRate = rate;
  uint32_t psSync = 0;
  if (bits.Left() >= 12 && bits.Read(11, psSync) && psSync == 0x548 && bits.Read(1, present)) config.ps = present;
  return true;
}

UINT32 ChannelsOf(uint32_t channelConfig) {
  if (channelConfig >= 1 && channelConfig <= 6) return channelConfig;
  return channelConfig == 7 ? 8 : 0;
}

// audioProfileLevelIndication (ISO/IEC 14496-3, 1.5.2.4): the AAC, High Efficiency AAC and
// HE-AAC v2 profiles at the lowest level that covers the stream; 0xFE when none does.
UINT32 ProfileLevel(const AudioConfig& config, UINT32 channels) {
  if (config.objectType != 2) return kUnknownProfileLevel;
  const UINT32 rate = config.outputRate;
  if (config.ps) return channels <= 2 && rate <= 48000 ? 0x30 : kUnknownProfileLevel;
  if (config.sbr) {
    if (rate <= 48000) return channels <= 2 ? 0x2C : channels <= 6 ? 0x2E : kUnknownProfileLevel;
    return rate <= 96000 && channels <= 6 ? 0x2F : kUnknownProfileLevel;
  }
  if (rate <= 48000) return channels <= 2 ? 0x29 : channels <= 6 ? 0x2A : kUnknownProfileLevel;
  return rate <= 96000 && channels <= 6 ? 0x2B : kUnknownProfileLevel;
}

void WriteRate(BitWriter& bits, UINT32 rate) {
  for (unsigned i = 0; i < 13; ++i) {
    if (kSampleRates[i] == rate) {
      bits.Write(4, i);
      return;
    }
  }
  bits.Write(4, 15);
  bits.Write(24, rate & 0xFFFFFF);
}

// An AudioSpecificConfig for a track that has none: the object type, the track's rate and
// channels, and with `sbr` the backward-compatible SBR extension at twice the rate.
std::vector<BYTE> SynthesizedConfig(uint32_t objectType, UINT32 rate, UINT32 channels, bool sbr) {
  BitWriter bits;
  bits.Write(5, objectType);
  WriteRate(bits, rate);
  bits.Write(4, channels <= 7 ? channels : (channels == 8 ? 7 : 0));
  bits.Write(3, 0);  // GASpecificConfig: 1024-sample frames, no core coder, no extension
  if (sbr) {
    bits.Write(11, 0x2B7);
    bits.Write(5, 5);
    bits.Write(1, 1);
    WriteRate(bits, rate * 2);
  }
  return bits.bytes;
}

HRESULT BuildFromConfig(const CMkvTrackEntry& track, IMFMediaType* type, Bytes asc) {
  AudioConfig config;
  if (!ParseAudioConfig(asc, config)) return S_FALSE;
  UINT32 channels = ChannelsOf(config.channelConfig);
  if (!channels && track.Audio.Channels.value <= 255) channels = static_cast<UINT32>(track.Audio.Channels.value);
  const UINT32 rate = config.sampleRate ? config.sampleRate : TrackSampleRate(track);
  // Implicit SBR: nothing in the configuration, but the track plays at twice its core rate.
  const double output = track.Audio.OutputSamplingFrequency.value;
  if (!config.sbr && config.objectType == 2 && rate && output == 2.0 * rate) {
    config.sbr = true;
    config.outputRate = 2 * rate;
  }
  const UINT32 profileLevel = ProfileLevel(config, channels);

  // The HEAACWAVEINFO fields after the WAVEFORMATEX: wPayloadType 0 (raw), the profile and level,
  // wStructType 0 (an AudioSpecificConfig follows), two reserved fields; little-endian.
  std::vector<BYTE> userData(12, 0);
  userData[2] = static_cast<BYTE>(profileLevel);
  userData[3] = static_cast<BYTE>(profileLevel >> 8);
  userData.insert(userData.end(), asc.begin(), asc.end());

  HRESULT hr = SetCompressedAudio(type, MFAudioFormat_AAC, channels, rate);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);  // the PCM wanted from the decoder
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 1);
  if (SUCCEEDED(hr) && DefaultChannelMask(channels) && config.channelConfig)
    hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, DefaultChannelMask(channels));
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, profileLevel);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, userData);
  return hr;
}

UINT32 TrackChannels(const CMkvTrackEntry& track) {
  return track.Audio.Channels.value <= 8 ? static_cast<UINT32>(track.Audio.Channels.value) : 0;
}

}  // namespace

// "A_AAC": the codec private data is the AudioSpecificConfig; without one (or with one too short
// to read) an AAC-LC configuration is made from the track's settings.
HRESULT BuildAac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes asc = track.CodecPrivate.span();
  AudioConfig config;
  if (ParseAudioConfig(asc, config) && config.sampleRate) return BuildFromConfig(track, type, asc);
  const UINT32 rate = TrackSampleRate(track);
  if (!rate) return S_FALSE;
  try {
    const std::vector<BYTE> made = SynthesizedConfig(2, rate, TrackChannels(track), false);
    return BuildFromConfig(track, type, made);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// "A_AAC/MPEG2/..." and "A_AAC/MPEG4/...": the identifier names the profile; the configuration is
// made from it and the track's settings. Tested in this order: "/LC/SBR" is SBR.
HRESULT BuildAacProfile(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  struct Profile {
    const char* name;
    uint32_t objectType;
    bool sbr;
  };
  static constexpr Profile kProfiles[] = {
      {"/MAIN", 1, false}, {"/SBR", 2, true}, {"/LC", 2, false}, {"/SSR", 3, false}, {"/LTP", 4, false},
  };
  const char* id = track.CodecID.text();
  for (const Profile& profile : kProfiles) {
    if (!std::strstr(id, profile.name)) continue;
    const UINT32 rate = TrackSampleRate(track);
    if (!rate) return S_FALSE;
    try {
      const std::vector<BYTE> made = SynthesizedConfig(profile.objectType, rate, TrackChannels(track), profile.sbr);
      return BuildFromConfig(track, type, made);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return S_FALSE;
}

}  // namespace mftypes
