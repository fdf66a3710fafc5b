// The fields every audio type shares.
#include <cmath>

#include "mkv/mftypes/builders.h"

namespace mftypes {

HRESULT SetCompressedAudio(IMFMediaType* type, const GUID& subtype, UINT32 channels, UINT32 samplesPerSecond) {
  // No fixed sample size and no byte rate: a compressed frame has the size it has, and a byte rate
  // made up from the sample rate would mislead whoever sizes buffers from it.
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_COMPRESSED, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 0);
  if (SUCCEEDED(hr) && channels) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  if (SUCCEEDED(hr) && samplesPerSecond) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, samplesPerSecond);
  return hr;
}

UINT32 TrackSampleRate(const CMkvTrackEntry& track) {
  const double rate = track.Audio.SamplingFrequency.value;
  if (!(rate >= 1.0) || rate > 4294967295.0) return 0;  // NaN included
  return static_cast<UINT32>(std::lround(rate));
}

UINT32 DefaultChannelMask(UINT32 channels) {
  // FL 0x1, FR 0x2, FC 0x4, LFE 0x8, BL 0x10, BR 0x20, BC 0x100, SL 0x200, SR 0x400.
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;   // quad
    case 5: return 0x37;   // 5.0
    case 6: return 0x3F;   // 5.1
    case 7: return 0x13F;  // 6.1
    case 8: return 0x63F;  // 7.1
    default: return 0;
  }
}

}  // namespace mftypes
