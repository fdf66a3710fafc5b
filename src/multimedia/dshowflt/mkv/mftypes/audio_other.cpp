// The other audio codecs: Dolby (AC-3, E-AC-3, TrueHD), DTS, MPEG audio, PCM, FLAC, Opus, Vorbis,
// ALAC, the wave-format-tag codecs and the ACM wave format header.
#include <cstring>
#include <vector>

#include "mkv/mediatypes/audio_builders.h"
#include "mkv/mediatypes/mediatype.h"
#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

UINT32 TrackChannels(const CMkvTrackEntry& track) {
  return track.Audio.Channels.value <= 255 ? static_cast<UINT32>(track.Audio.Channels.value) : 0;
}

// Compressed audio with the track's channels and rate and, if any, its codec data.
HRESULT BuildCompressed(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype,
                        Bytes userData = {}) {
  const UINT32 channels = TrackChannels(track);
  HRESULT hr = SetCompressedAudio(type, subtype, channels, TrackSampleRate(track));
  if (SUCCEEDED(hr) && channels > 2 && DefaultChannelMask(channels))
    hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, DefaultChannelMask(channels));
  if (SUCCEEDED(hr) && track.Audio.BitDepth.value && track.Audio.BitDepth.value <= 64)
    hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, static_cast<UINT32>(track.Audio.BitDepth.value));
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, userData);
  return hr;
}

// PCM of `bits` per sample, `bytes` per sample in the frames: fixed-size blocks, a real byte rate.
HRESULT BuildPcm(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype, unsigned bits) {
  const UINT32 channels = TrackChannels(track), rate = TrackSampleRate(track);
  const unsigned bytes = (bits + 7) / 8;
  if (!channels || !rate || !bits || bits > 64) return S_FALSE;
  const UINT32 blockAlign = channels * bytes;
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_COMPRESSED, 0);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, blockAlign);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, blockAlign);
  if (SUCCEEDED(hr) && uint64_t{blockAlign} * rate <= 0xFFFFFFFFu)
    hr = type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, blockAlign * rate);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bytes * 8);
  if (SUCCEEDED(hr) && bits != bytes * 8) hr = type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, bits);
  if (SUCCEEDED(hr) && DefaultChannelMask(channels)) hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, DefaultChannelMask(channels));
  return hr;
}

unsigned TrackBits(const CMkvTrackEntry& track, unsigned otherwise) {
  const uint64_t bits = track.Audio.BitDepth.value;
  return bits >= 1 && bits <= 64 ? static_cast<unsigned>(bits) : otherwise;
}

}  // namespace

// "A_AC3" (and "/BSID9", "/BSID10"), "A_EAC3", "A_TRUEHD": raw syncframes / access units.
HRESULT BuildAc3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, MFAudioFormat_Dolby_AC3);
}
HRESULT BuildEac3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, MFAudioFormat_Dolby_DDPlus);
}
HRESULT BuildTrueHd(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, MEDIASUBTYPE_DOLBY_TRUEHD);
}

// "A_DTS": raw DTS frames (a core, possibly with extensions), not S/PDIF-encapsulated.
HRESULT BuildDts(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, MFAudioFormat_DTS_RAW);
}

// "A_MPEG/L3": MFAudioFormat_MP3 with the MPEGLAYER3WAVEFORMAT fields behind the wave format:
// wID MPEG, ISO padding, block size unknown (0), one frame per block, no codec delay known.
HRESULT BuildMp3(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const BYTE extra[12] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  HRESULT hr = BuildCompressed(track, type, MFAudioFormat_MP3, extra);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 1);
  return hr;
}

// "A_MPEG/L1", "A_MPEG/L2": MFAudioFormat_MPEG.
HRESULT BuildMpegAudio(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, MFAudioFormat_MPEG);
}

// "A_PCM/INT/LIT", "A_PCM/INT/BIG" (byte-swapped to little-endian on delivery, 8 bits as they
// are), "A_PCM/FLOAT/IEEE".
HRESULT BuildPcmLittle(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildPcm(track, type, MFAudioFormat_PCM, TrackBits(track, 16));
}
HRESULT BuildPcmBig(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout& layout) {
  const unsigned bits = TrackBits(track, 16);
  const HRESULT hr = BuildPcm(track, type, MFAudioFormat_PCM, bits);
  if (hr == S_OK && bits > 8) {
    layout.kind = SampleLayout::Kind::kSwapBytes;
    layout.sampleBytes = (bits + 7) / 8;
  }
  return hr;
}
HRESULT BuildPcmFloat(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildPcm(track, type, MFAudioFormat_Float, TrackBits(track, 32));
}

// "A_FLAC": the "fLaC" signature and the metadata blocks (STREAMINFO first) as MF_MT_USER_DATA;
// channels, rate and depth from STREAMINFO when it is there.
HRESULT BuildFlac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes data = track.CodecPrivate.span();
  HRESULT hr = BuildCompressed(track, type, MFAudioFormat_FLAC, data);
  // "fLaC", a block header of type 0 (STREAMINFO, 34 bytes), then at 18: 20 bits rate, 3 bits
  // channels - 1, 5 bits depth - 1.
  if (SUCCEEDED(hr) && data.size() >= 42 && std::memcmp(data.data(), "fLaC", 4) == 0 && (data[4] & 0x7F) == 0) {
    const uint32_t bits = ReadBE32(data, 18);
    const UINT32 rate = bits >> 12, channels = ((bits >> 9) & 7) + 1, depth = ((bits >> 4) & 0x1F) + 1;
    if (rate) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, depth);
  }
  return hr;
}

// "A_OPUS": the identification header (OpusHead) as MF_MT_USER_DATA; Opus decodes at 48 kHz.
HRESULT BuildOpus(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes head = track.CodecPrivate.span();
  HRESULT hr = BuildCompressed(track, type, MFAudioFormat_Opus, head);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
  if (SUCCEEDED(hr) && head.size() >= 19 && std::memcmp(head.data(), "OpusHead", 8) == 0 && head[9])
    hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, head[9]);
  return hr;
}

// "A_VORBIS": MFAudioFormat_Vorbis with the three header packets in the record the demux core
// builds (channels, rate, depth, the three sizes, the packets) as MF_MT_USER_DATA.
HRESULT BuildVorbis(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  CMediaType described;
  const HRESULT built = mediatypes::BuildVorbisType(track, described, MEDIASUBTYPE_Vorbis2, FORMAT_VorbisFormat2);
  if (built != S_OK) return built;
  return BuildCompressed(track, type, MFAudioFormat_Vorbis, Bytes(described.pbFormat, described.cbFormat));
}

// "A_ALAC": the magic cookie (ALACSpecificConfig, big-endian, and an optional channel layout) as
// MF_MT_USER_DATA; depth, channels and rate from it when it is whole.
HRESULT BuildAlac(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes cookie = track.CodecPrivate.span();
  if (cookie.size() < 24) return S_FALSE;  // the decoder cannot do without it
  HRESULT hr = BuildCompressed(track, type, MFAudioFormat_ALAC, cookie);
  if (SUCCEEDED(hr) && cookie[5]) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, cookie[5]);
  if (SUCCEEDED(hr) && cookie[9]) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, cookie[9]);
  if (SUCCEEDED(hr) && ReadBE32(cookie, 20)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, ReadBE32(cookie, 20));
  return hr;
}

// "A_TTA1", "A_WAVPACK4": their wave format tags as subtypes, the codec data as MF_MT_USER_DATA.
HRESULT BuildTta(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, FourccGuid(0x77A1), track.CodecPrivate.span());
}
HRESULT BuildWavPack(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildCompressed(track, type, FourccGuid(0x5756), track.CodecPrivate.span());
}

// "A_REAL/...": the four characters after the prefix as the subtype, the codec data behind it.
HRESULT BuildRealAudio(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const char* id = track.CodecID.text();
  const size_t length = std::strlen(id);
  DWORD code = 0;
  for (size_t i = 0; i < 4 && 7 + i < length; ++i) code |= static_cast<DWORD>(static_cast<BYTE>(id[7 + i])) << (8 * i);
  return BuildCompressed(track, type, FourccGuid(code), track.CodecPrivate.span());
}

// "A_MS/ACM": a WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) and its extra bytes, as the file wrote
// them: the subtype from the tag (or the sub-format), the fields, the extra bytes as
// MF_MT_USER_DATA; a block whose cbSize claims more than it holds keeps what it holds.
HRESULT BuildAcm(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes data = track.CodecPrivate.span();
  if (data.size() < sizeof(WAVEFORMATEX)) return S_FALSE;
  WAVEFORMATEX wave;
  std::memcpy(&wave, data.data(), sizeof wave);
  Bytes extra = data.subspan(sizeof wave, std::min<size_t>(wave.cbSize, data.size() - sizeof wave));
  GUID subtype = FourccGuid(wave.wFormatTag);
  UINT32 mask = 0, validBits = 0;
  constexpr size_t kExtensible = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && extra.size() >= kExtensible) {
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, data.data(), sizeof ext);
    subtype = ext.SubFormat;
    mask = ext.dwChannelMask;
    validBits = ext.Samples.wValidBitsPerSample;
    extra = extra.subspan(kExtensible);
  }
  const bool pcm = subtype == MFAudioFormat_PCM || subtype == MFAudioFormat_Float;
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_COMPRESSED, pcm ? 0 : 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, pcm ? 1 : 0);
  if (SUCCEEDED(hr) && pcm && wave.nBlockAlign) hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, wave.nBlockAlign);
  auto set = [&](REFGUID key, UINT32 value) {
    if (SUCCEEDED(hr) && value) hr = type->SetUINT32(key, value);
  };
  set(MF_MT_AUDIO_NUM_CHANNELS, wave.nChannels);
  set(MF_MT_AUDIO_SAMPLES_PER_SECOND, wave.nSamplesPerSec);
  set(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wave.nAvgBytesPerSec);  // the file's own figure
  set(MF_MT_AUDIO_BLOCK_ALIGNMENT, wave.nBlockAlign);
  set(MF_MT_AUDIO_BITS_PER_SAMPLE, wave.wBitsPerSample);
  set(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, validBits);
  set(MF_MT_AUDIO_CHANNEL_MASK, mask);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, extra);
  return hr;
}

}  // namespace mftypes
