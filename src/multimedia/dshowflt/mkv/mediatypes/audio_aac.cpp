// Prefix "A_AAC/": the identifier names the profile; the audio specific configuration
// (ISO/IEC 14496-3) is synthesised from it and the track's audio settings.
#include <cstring>

#include "mkv/mediatypes/audio_builders.h"
#include "mkv/mediatypes/audio_mediatypes.h"

namespace mediatypes {

namespace {

constexpr WORD kTagAac = 0x00FF;
constexpr size_t kConfigOffset = sizeof(WAVEFORMATEX);

// The sampling frequency index whose nominal rate is nearest to `rate` from below.
unsigned FrequencyIndex(int64_t rate) {
  static constexpr int64_t kLowerBounds[] = {92017, 75132, 55426, 46009, 37566, 27713,
                                             23004, 18783, 13856, 11502, 9391};
  unsigned index = 0;
  for (int64_t bound : kLowerBounds) {
    if (rate >= bound) return index;
    ++index;
  }
  return index;  // 11
}

struct Profile {
  const char* name;
  unsigned objectType;
  bool sbr;
};

// Tested in this order: an identifier with both "/LC" and "/SBR" is taken as SBR.
constexpr Profile kProfiles[] = {
    {"/MAIN", 1, false}, {"/SBR", 2, true}, {"/LC", 2, false}, {"/SSR", 3, false}, {"/LTP", 4, false},
};

}  // namespace

HRESULT BuildAacProfileType(const CMkvTrackEntry& track, CMediaType& type) {
  const char* id = track.CodecID.text();
  const Profile* profile = nullptr;
  for (const Profile& candidate : kProfiles) {
    if (std::strstr(id, candidate.name)) {
      profile = &candidate;
      break;
    }
  }
  if (!profile) return S_FALSE;

  type.majortype = MEDIATYPE_Audio;
  type.subtype = FourccGuid(kTagAac);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  constexpr ULONG kBlockSize = sizeof(WAVEFORMATEX) + 5;
  BYTE* block = type.AllocZeroedFormat(kBlockSize);
  if (!block) return E_OUTOFMEMORY;
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  wave->wFormatTag = kTagAac;
  wave->cbSize = 2;
  FillCommonWaveFields(*wave, track, false);

  const int64_t rate = TruncateSaturated<int32_t>(track.Audio.SamplingFrequency.value);
  const unsigned index = FrequencyIndex(rate);
  // The channel configuration has 4 bits; a larger count cannot be written there and is left
  // to the stream (configuration 0) rather than spilling into the frequency index bit.
  const uint64_t channels = track.Audio.Channels.value;
  const unsigned configuration = channels <= 15 ? static_cast<unsigned>(channels) : 0;
  BYTE* config = block + kConfigOffset;
  config[0] = static_cast<BYTE>(profile->objectType * 8 + (index >> 1));
  config[1] = static_cast<BYTE>((index & 1) * 128 + configuration * 8);
  if (profile->sbr) {
    // Sync extension 0x2B7, extension object type 5 (SBR), SBR present, the doubled rate's index.
    const unsigned extensionIndex = FrequencyIndex(2 * rate);
    config[2] = 0x56;
    config[3] = 0xE5;
    config[4] = static_cast<BYTE>(0x80 + extensionIndex * 8);
    wave->cbSize = 5;
    wave->nSamplesPerSec *= 2;
    wave->nAvgBytesPerSec *= 2;
  }
  type.SetSampleSize(kAudioBufferSize);
  return S_OK;
}

}  // namespace mediatypes
