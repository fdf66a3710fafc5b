/*
 * Builds a Media Foundation media type from a DirectShow AM_MEDIA_TYPE.
 * CreateMediaTypeFromAMMediaType tries the platform's conversion first and falls back to
 * InitMediaTypeFromFormatBlock. That function sets the attributes common to all forms, then picks
 * a mapper by major type, format type and block size. The video mappers share SetVideoFields,
 * while MapWave handles audio. Attributes are set one after another while the HRESULT is a
 * success, so the first failure is returned and can leave the type partly filled.
 */
#include "mkv/mfsource/mftypeconversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>

#include "platform/com_ptr.h"

namespace mfsource {
namespace {

using platform::ComPtr;
using Block = std::span<const BYTE>;

// dwInterlaceFlags bits of VIDEOINFOHEADER2 (the platform's AMINTERLACE_ values).
constexpr DWORD kIsInterlaced = 0x1;
constexpr DWORD kOneFieldPerSample = 0x2;
constexpr DWORD kField1First = 0x4;

// A struct of type T copied from the start of the block; what the block lacks reads as zero.
// (The callers have checked that the block covers every field they use.)
template <class T>
void ReadStruct(Block block, T& out) {
  // A valid block can be shorter than T: the MPEG structures end in a placeholder array that a
  // block without a sequence header lacks, and a 16-byte wave block has no cbSize.
  std::memset(&out, 0, sizeof(T));
  std::memcpy(&out, block.data(), block.size() < sizeof(T) ? block.size() : sizeof(T));
}

// An empty range leaves the attribute absent instead of storing an empty blob.
HRESULT SetBlobIfAny(IMFMediaType* type, REFGUID key, Block bytes) {
  if (bytes.empty()) return S_OK;
  return type->SetBlob(key, bytes.data(), static_cast<UINT32>(bytes.size()));
}

// The frame rates that AvgTimePerFrame values of the common rates stand for; others are
// 10^7 / AvgTimePerFrame, reduced.
void FrameRateOf(REFERENCE_TIME avgTimePerFrame, UINT32& numerator, UINT32& denominator) {
  struct Known {
    REFERENCE_TIME avg;
    UINT32 num, den;
  };
  // The durations are rounded, so division cannot recover the exact rate: 333667 would give
  // 10000000/333667 instead of 30000/1001. The match is exact; 333666 already takes the computed
  // path below.
  static constexpr Known kKnown[] = {
      {166833, 60000, 1001}, {333667, 30000, 1001}, {417188, 24000, 1001}, {166667, 60, 1},
      {333333, 30, 1},       {200000, 50, 1},       {400000, 25, 1},       {416667, 24, 1},
  };
  for (const Known& k : kKnown) {
    if (k.avg == avgTimePerFrame) {
      numerator = k.num;
      denominator = k.den;
      return;
    }
  }
  // The duration must be above 0, which SetVideoFields checks before the call. 800000 has the
  // common divisor 400000 and gives 25/2, or 12.5 frames a second.
  uint64_t num = 10000000, den = static_cast<uint64_t>(avgTimePerFrame);
  uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  while (den > 0xFFFFFFFFu) {  // keep both halves in 32 bits
    // Rounding up keeps the numerator at 1 or more however often the denominator is halved.
    num = (num + 1) / 2;
    den /= 2;
  }
  numerator = static_cast<UINT32>(num);
  denominator = static_cast<UINT32>(den);
}

// Frame size, frame rate, pixel aspect, interlacing and bit rate of a video header.
HRESULT SetVideoFields(IMFMediaType* type, const RECT& rcSource, DWORD bitRate, REFERENCE_TIME avgTimePerFrame,
                       const BITMAPINFOHEADER& bmi, DWORD pictAspectX, DWORD pictAspectY, DWORD interlaceFlags,
                       bool hasInterlaceFlags) {
  // The sign of a bitmap dimension is dropped. Widening to 64 bits first lets even the smallest
  // LONG be negated without overflow.
  const UINT32 width = static_cast<UINT32>(bmi.biWidth < 0 ? -static_cast<int64_t>(bmi.biWidth) : bmi.biWidth);
  const UINT32 height = static_cast<UINT32>(bmi.biHeight < 0 ? -static_cast<int64_t>(bmi.biHeight) : bmi.biHeight);
  HRESULT hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
  // An unknown duration leaves the frame rate attribute out.
  if (SUCCEEDED(hr) && avgTimePerFrame > 0) {
    UINT32 num = 0, den = 0;
    FrameRateOf(avgTimePerFrame, num, den);
    hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, num, den);
  }
  if (SUCCEEDED(hr)) {
    // Pixel aspect from the picture aspect where one is given: (X * height) : (Y * width).
    uint64_t parX = 1, parY = 1;
    // 16:9 at 720x576 gives 16 * 576 = 9216 to 9 * 720 = 6480, which reduces to 64:45. If any of
    // the four values is 0, the pixels count as square, 1:1.
    if (pictAspectX && pictAspectY && width && height) {
      parX = uint64_t{pictAspectX} * height;
      parY = uint64_t{pictAspectY} * width;
      uint64_t g = std::gcd(parX, parY);
      parX /= g;
      parY /= g;
      // Both halves shrink together to keep the ratio nearly the same, and rounding up keeps them
      // from reaching 0.
      while (parX > 0xFFFFFFFFu || parY > 0xFFFFFFFFu) {
        parX = (parX + 1) / 2;
        parY = (parY + 1) / 2;
      }
    }
    hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT32>(parX), static_cast<UINT32>(parY));
  }
  if (SUCCEEDED(hr)) {
    UINT32 mode = MFVideoInterlace_Progressive;
    // The field order and the one-field flag count only when the interlaced bit is set; otherwise
    // the mode stays progressive.
    if (hasInterlaceFlags && (interlaceFlags & kIsInterlaced)) {
      const bool upperFirst = (interlaceFlags & kField1First) != 0;
      if (interlaceFlags & kOneFieldPerSample)
        mode = upperFirst ? MFVideoInterlace_FieldSingleUpper : MFVideoInterlace_FieldSingleLower;
      else
        mode = upperFirst ? MFVideoInterlace_FieldInterleavedUpperFirst : MFVideoInterlace_FieldInterleavedLowerFirst;
    }
    hr = type->SetUINT32(MF_MT_INTERLACE_MODE, mode);
  }
  if (SUCCEEDED(hr) && bitRate) hr = type->SetUINT32(MF_MT_AVG_BITRATE, bitRate);
  // An empty source rectangle, such as one left all zero, sets no aperture.
  if (SUCCEEDED(hr) && rcSource.right > rcSource.left && rcSource.bottom > rcSource.top) {
    MFVideoArea area{};
    area.OffsetX.value = static_cast<short>(rcSource.left);
    area.OffsetY.value = static_cast<short>(rcSource.top);
    area.Area.cx = rcSource.right - rcSource.left;
    area.Area.cy = rcSource.bottom - rcSource.top;
    hr = type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
  }
  return hr;
}

// The bytes that follow a fixed-size header inside the block (codec data behind the bitmap header).
Block After(Block block, size_t offset) { return offset < block.size() ? block.subspan(offset) : Block{}; }

// VIDEOINFOHEADER has no picture aspect or interlace fields, so the zeros and false passed here
// yield square pixels and progressive frames.
HRESULT MapVideoInfo(IMFMediaType* type, Block block) {
  VIDEOINFOHEADER vih;
  ReadStruct(block, vih);
  HRESULT hr = SetVideoFields(type, vih.rcSource, vih.dwBitRate, vih.AvgTimePerFrame, vih.bmiHeader, 0, 0, 0, false);
  return SUCCEEDED(hr) ? SetBlobIfAny(type, MF_MT_USER_DATA, After(block, sizeof(VIDEOINFOHEADER))) : hr;
}

// Leaves the bytes behind the header to the caller, because their meaning differs: user data for
// VIDEOINFOHEADER2, further MPEG-2 fields and the sequence header for MPEG2VIDEOINFO.
HRESULT MapVideoInfo2(IMFMediaType* type, const VIDEOINFOHEADER2& vih2) {
  return SetVideoFields(type, vih2.rcSource, vih2.dwBitRate, vih2.AvgTimePerFrame, vih2.bmiHeader,
                        vih2.dwPictAspectRatioX, vih2.dwPictAspectRatioY, vih2.dwInterlaceFlags, true);
}

HRESULT MapMpeg1Video(IMFMediaType* type, Block block) {
  MPEG1VIDEOINFO info;
  ReadStruct(block, info);
  const size_t offset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
  // The length comes from the block itself and must be checked before subspan uses it. The
  // subtraction cannot wrap, since the caller has made sure that the block reaches `offset`.
  if (info.cbSequenceHeader > block.size() - offset) return E_INVALIDARG;
  HRESULT hr = SetVideoFields(type, info.hdr.rcSource, info.hdr.dwBitRate, info.hdr.AvgTimePerFrame, info.hdr.bmiHeader,
                              0, 0, 0, false);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG_START_TIME_CODE, info.dwStartTimeCode);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, block.subspan(offset, info.cbSequenceHeader));
  return hr;
}

HRESULT MapMpeg2Video(IMFMediaType* type, Block block) {
  MPEG2VIDEOINFO info;
  ReadStruct(block, info);
  // The offset of the array, not the size of the structure: sizeof would also count the
  // placeholder DWORD and skip the first four bytes of the sequence header.
  const size_t offset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  if (info.cbSequenceHeader > block.size() - offset) return E_INVALIDARG;
  HRESULT hr = MapVideoInfo2(type, info.hdr);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG_START_TIME_CODE, info.dwStartTimeCode);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, block.subspan(offset, info.cbSequenceHeader));
  // Profile, level and flags of 0 are taken as not given and left out.
  if (SUCCEEDED(hr) && info.dwProfile) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, info.dwProfile);
  if (SUCCEEDED(hr) && info.dwLevel) hr = type->SetUINT32(MF_MT_MPEG2_LEVEL, info.dwLevel);
  if (SUCCEEDED(hr) && info.dwFlags) hr = type->SetUINT32(MF_MT_MPEG2_FLAGS, info.dwFlags);
  return hr;
}

// WAVEFORMATEX and WAVEFORMATEXTENSIBLE. A 16-byte block (the plain PCM layout) has no extra bytes.
HRESULT MapWave(IMFMediaType* type, Block block) {
  WAVEFORMATEX wave;
  ReadStruct(block, wave);
  size_t extraSize = 0;
  if (block.size() >= sizeof(WAVEFORMATEX)) {
    extraSize = wave.cbSize;
    // With the 18-byte WAVEFORMATEX, a 30-byte block may announce up to 12 extra bytes; a cbSize
    // of 13 is refused.
    if (extraSize > block.size() - sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  }
  const Block extra = extraSize ? block.subspan(sizeof(WAVEFORMATEX), extraSize) : Block{};

  HRESULT hr = S_OK;
  // The lambda shares `hr` by reference, so after one failure the remaining calls do nothing and
  // the first error survives for the check below.
  auto setIfNonZero = [&](REFGUID key, UINT32 value) {
    if (SUCCEEDED(hr) && value) hr = type->SetUINT32(key, value);
  };
  setIfNonZero(MF_MT_AUDIO_NUM_CHANNELS, wave.nChannels);
  setIfNonZero(MF_MT_AUDIO_SAMPLES_PER_SECOND, wave.nSamplesPerSec);
  setIfNonZero(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wave.nAvgBytesPerSec);
  setIfNonZero(MF_MT_AUDIO_BLOCK_ALIGNMENT, wave.nBlockAlign);
  setIfNonZero(MF_MT_AUDIO_BITS_PER_SAMPLE, wave.wBitsPerSample);
  if (FAILED(hr)) return hr;

  constexpr size_t kExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  // The extensible part is 40 - 18 = 22 bytes. With fewer extra bytes there is no complete
  // SubFormat to read, and the block is handled as a plain wave format.
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && extraSize >= kExtensibleExtra) {
    WAVEFORMATEXTENSIBLE ext;
    ReadStruct(block, ext);
    // Replaces the subtype that InitMediaTypeFromFormatBlock set from the AM_MEDIA_TYPE.
    hr = type->SetGUID(MF_MT_SUBTYPE, ext.SubFormat);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, ext.dwChannelMask);
    if (SUCCEEDED(hr) && ext.Samples.wValidBitsPerSample)
      hr = type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, ext.Samples.wValidBitsPerSample);
    // The 22 bytes already read as fields are left out, so 24 extra bytes leave 2 as user data.
    if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, extra.subspan(kExtensibleExtra));
    return hr;
  }
  // The subtype of a plain wave format is the one its format tag stands for.
  GUID subtype = MEDIASUBTYPE_PCM;
  // Subtypes made from a format tag share the rest of the PCM GUID and differ in Data1: tag 0x0055
  // gives a GUID that starts with 00000055.
  subtype.Data1 = wave.wFormatTag;
  hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_PREFER_WAVEFORMATEX, 1);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, extra);
  return hr;
}

}  // namespace

HRESULT InitMediaTypeFromFormatBlock(IMFMediaType* mediaType, const AM_MEDIA_TYPE& amType) {
  if (!mediaType) return E_POINTER;
  if (amType.cbFormat && !amType.pbFormat) return E_INVALIDARG;
  const Block block(amType.pbFormat, amType.pbFormat ? amType.cbFormat : 0);

  // Clears whatever the type held before, including attributes that a refused platform conversion
  // may have set.
  HRESULT hr = mediaType->DeleteAllItems();
  if (SUCCEEDED(hr)) hr = mediaType->SetGUID(MF_MT_MAJOR_TYPE, amType.majortype);
  if (SUCCEEDED(hr)) hr = mediaType->SetGUID(MF_MT_SUBTYPE, amType.subtype);
  // Inverted, because temporal compression means that some samples depend on others.
  if (SUCCEEDED(hr)) hr = mediaType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, amType.bTemporalCompression ? 0 : 1);
  if (SUCCEEDED(hr)) hr = mediaType->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, amType.bFixedSizeSamples ? 1 : 0);
  if (SUCCEEDED(hr) && amType.lSampleSize) hr = mediaType->SetUINT32(MF_MT_SAMPLE_SIZE, amType.lSampleSize);
  const GUID& format = amType.formattype;
  if (SUCCEEDED(hr)) hr = mediaType->SetGUID(MF_MT_AM_FORMAT_TYPE, format);
  if (FAILED(hr)) return hr;

  const bool video = amType.majortype == MEDIATYPE_Video;
  // Each test includes the smallest size its mapper can read. A block that is too short for its
  // declared form is not an error; it falls through to the last line and is kept whole as user
  // data.
  if (video && format == FORMAT_VideoInfo && block.size() >= sizeof(VIDEOINFOHEADER))
    return MapVideoInfo(mediaType, block);
  if (video && format == FORMAT_VideoInfo2 && block.size() >= sizeof(VIDEOINFOHEADER2)) {
    VIDEOINFOHEADER2 vih2;
    ReadStruct(block, vih2);
    hr = MapVideoInfo2(mediaType, vih2);
    return SUCCEEDED(hr) ? SetBlobIfAny(mediaType, MF_MT_USER_DATA, After(block, sizeof(VIDEOINFOHEADER2))) : hr;
  }
  if (video && format == FORMAT_MPEGVideo && block.size() >= offsetof(MPEG1VIDEOINFO, bSequenceHeader))
    return MapMpeg1Video(mediaType, block);
  if (video && format == FORMAT_MPEG2Video && block.size() >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
    return MapMpeg2Video(mediaType, block);
  // 16 bytes reach to the end of wBitsPerSample, the last field before cbSize.
  if (amType.majortype == MEDIATYPE_Audio && format == FORMAT_WaveFormatEx && block.size() >= 16)
    return MapWave(mediaType, block);

  // Any other form: the whole block behind its format type, for a consumer that knows the form.
  return SetBlobIfAny(mediaType, MF_MT_USER_DATA, block);
}

HRESULT CreateMediaTypeFromAMMediaType(const AM_MEDIA_TYPE& amType, IMFMediaType** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The ComPtr releases the type on an early return, and the caller's pointer stays null until
  // Detach hands the reference over.
  ComPtr<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  hr = MFInitMediaTypeFromAMMediaType(type.Get(), &amType);
  if (FAILED(hr)) {
    // The platform refused the form: build the type from the documented mapping instead.
    hr = InitMediaTypeFromFormatBlock(type.Get(), amType);
    if (FAILED(hr)) return hr;
  }
  *out = type.Detach();
  return S_OK;
}

}  // namespace mfsource
