#include "mkv/mediatypes/audio_mediatypes.h"

#include <algorithm>
#include <cstring>

#include "mkv/mediatypes/audio_builders.h"

namespace mediatypes {

void FillCommonWaveFields(WAVEFORMATEX& wave, const CMkvTrackEntry& track, bool fixZeroBlockAlign) {
  const CMkvAudio& audio = track.Audio;
  wave.nChannels = static_cast<WORD>(audio.Channels.value);
  wave.nSamplesPerSec = TruncateSaturated<DWORD>(audio.SamplingFrequency.value);
  wave.wBitsPerSample = static_cast<WORD>(audio.BitDepth.value);
  // Both factors are 16-bit: the product needs more than a signed 32-bit value.
  wave.nBlockAlign = static_cast<WORD>(int64_t{wave.wBitsPerSample} * wave.nChannels / 8);
  if (fixZeroBlockAlign && wave.nBlockAlign == 0) wave.nBlockAlign = 1;
  wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
}

}  // namespace mediatypes

namespace {

using namespace mediatypes;

constexpr WORD kTagAc3 = 0x2000;
constexpr WORD kTagDts = 0x2001;
constexpr WORD kTagTta = 0x77A1;
constexpr WORD kTagWavPack = 0x5756;
constexpr WORD kTagFlac = 0xF1AC;
constexpr WORD kTagOpus = 0x704F;
constexpr WORD kTagAac = 0x00FF;
constexpr WORD kTagAlac = 0x6C61;

void SetWaveFormat(CMediaType& type, const GUID& subtype) {
  type.majortype = MEDIATYPE_Audio;
  type.subtype = subtype;
  type.SetFormatType(&FORMAT_WaveFormatEx);
}

// A WAVEFORMATEX with the tag, the common fields and, when asked, the codec private data. The
// subtype is the tag's unless one is given.
HRESULT BuildWaveHeaderType(const CMkvTrackEntry& track, CMediaType& type, WORD tag, bool withPrivate,
                            const GUID* subtype = nullptr) {
  const Bytes data = withPrivate ? track.CodecPrivate.span() : Bytes{};
  SetWaveFormat(type, subtype ? *subtype : tag == kTagFlac ? MEDIASUBTYPE_FlacFrames : FourccGuid(tag));
  // MPEG layers 1 and 2 always get room for an MPEG1WAVEFORMAT.
  const size_t extra = tag == WAVE_FORMAT_MPEG ? std::max(data.size(), sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX))
                                               : data.size();
  if (extra > 0xFFFFFFFFu - sizeof(WAVEFORMATEX)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra));
  if (!block) return E_OUTOFMEMORY;
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  wave->wFormatTag = tag;
  wave->cbSize = static_cast<WORD>(data.size());
  if (!data.empty()) std::memcpy(block + sizeof(WAVEFORMATEX), data.data(), data.size());
  FillCommonWaveFields(*wave, track, true);
  type.SetSampleSize(kAudioBufferSize);
  return S_OK;
}

// "A_MS/ACM": the codec private data is the whole format block.
HRESULT BuildAcmType(const CMkvTrackEntry& track, CMediaType& type) {
  const Bytes data = track.CodecPrivate.span();
  if (data.size() < sizeof(WAVEFORMATEX)) return S_FALSE;  // not even the fixed fields
  type.majortype = MEDIATYPE_Audio;
  type.SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = type.AllocFormatBuffer(static_cast<ULONG>(data.size()));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, data.data(), data.size());
  // cbSize tells readers of the block how many bytes follow the fixed fields; it must not
  // promise more than the block holds.
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  const size_t held = data.size() - sizeof(WAVEFORMATEX);
  if (wave->cbSize > held) wave->cbSize = static_cast<WORD>(held);
  type.subtype = FourccGuid(wave->wFormatTag);
  type.SetSampleSize(kAudioBufferSize);
  return S_OK;
}

WORD RealAudioTag(DWORD code) {
  if (code == FourccFromText("COOK")) return 0x2004;
  if (code == FourccFromText("SIPR")) return 0x0130;
  if (code == FourccFromText("ATRC")) return 0x0270;
  if (code == FourccFromText("14_4")) return 0x2002;
  if (code == FourccFromText("28_8")) return 0x2003;
  return 0;
}

// Prefix "A_REAL/": the four characters after the prefix name the codec.
HRESULT BuildRealAudioType(const CMkvTrackEntry& track, CMediaType& type) {
  const Bytes data = track.CodecPrivate.span();
  // Characters 7 to 10 of the identifier; a shorter identifier gives zero bytes from its end on
  // (the text is read only up to its terminator).
  const char* id = track.CodecID.text();
  const size_t length = std::strlen(id);
  DWORD code = 0;
  for (size_t i = 0; i < 4 && 7 + i < length; ++i) code |= static_cast<DWORD>(static_cast<BYTE>(id[7 + i])) << (8 * i);
  SetWaveFormat(type, FourccGuid(code));
  type.bTemporalCompression = TRUE;
  if (data.size() > 0xFFFFFFFFu - sizeof(WAVEFORMATEX)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(static_cast<ULONG>(sizeof(WAVEFORMATEX) + data.size()));
  if (!block) return E_OUTOFMEMORY;
  if (!data.empty()) std::memcpy(block + sizeof(WAVEFORMATEX), data.data(), data.size());
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(block);
  wave->wFormatTag = RealAudioTag(code);
  wave->cbSize = 0;  // the codec data follows all the same; the block size gives its length
  FillCommonWaveFields(*wave, track, false);
  type.SetSampleSize(kAudioBufferSize);
  return S_OK;
}

struct WaveCodec {
  const char* id;
  WORD tag;
  bool withPrivate;
  const GUID* subtype = nullptr;  // when the tag does not name the codec
};

// Big-endian PCM by its sample size: the QuickTime codes ("twos" signed 16 bits, "in24", "in32");
// 8-bit samples are the same in either order.
GUID BigEndianPcmSubtype(uint64_t bits) {
  switch (bits) {
    case 8: return MEDIASUBTYPE_PCM;
    case 24: return FourccGuid(FourccFromText("in24"));
    case 32: return FourccGuid(FourccFromText("in32"));
    default: return FourccGuid(FourccFromText("twos"));
  }
}

constexpr WaveCodec kWaveCodecs[] = {
    {"A_AC3", kTagAc3, false},
    {"A_MPEG/L3", WAVE_FORMAT_MPEGLAYER3, false},
    {"A_MPEG/L2", WAVE_FORMAT_MPEG, true},
    {"A_MPEG/L1", WAVE_FORMAT_MPEG, true},
    {"A_DTS", kTagDts, false},
    {"A_PCM/INT/LIT", WAVE_FORMAT_PCM, false},
    {"A_PCM/FLOAT/IEEE", WAVE_FORMAT_IEEE_FLOAT, false},
    {"A_TTA1", kTagTta, true},
    {"A_WAVPACK4", kTagWavPack, true},
    {"A_FLAC", kTagFlac, true},
    {"A_OPUS", kTagOpus, true},
    {"A_AAC", kTagAac, true},
    {"A_EAC3", 0, false, &MFAudioFormat_Dolby_DDPlus},
    {"A_TRUEHD", 0, false, &MEDIASUBTYPE_DOLBY_TRUEHD},
    {"A_ALAC", kTagAlac, true},
};

HRESULT BuildType(const CMkvTrackEntry& track, CMediaType& type) {
  const CMkvByteArray& id = track.CodecID;
  for (const WaveCodec& codec : kWaveCodecs)
    if (id.TextEquals(codec.id)) return BuildWaveHeaderType(track, type, codec.tag, codec.withPrivate, codec.subtype);
  if (id.TextEquals("A_PCM/INT/BIG")) {
    const GUID subtype = BigEndianPcmSubtype(track.Audio.BitDepth.value);
    return BuildWaveHeaderType(track, type, 0, false, &subtype);
  }
  if (id.TextEquals("A_VORBIS")) return BuildVorbisType(track, type, MEDIASUBTYPE_Vorbis, FORMAT_VorbisFormat);
  if (id.TextEquals("A_VORBIS2")) return BuildVorbisType(track, type, MEDIASUBTYPE_Vorbis2, FORMAT_VorbisFormat2);
  if (id.TextEquals("A_MS/ACM")) return BuildAcmType(track, type);
  if (id.TextStartsWith("A_REAL/")) return BuildRealAudioType(track, type);
  if (id.TextStartsWith("A_AAC/")) return BuildAacProfileType(track, type);
  return S_FALSE;
}

}  // namespace

HRESULT BuildAudioMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const HRESULT hr = BuildType(track, type);
  if (hr == S_OK) bufferSize = kAudioBufferSize;
  return hr;
}
