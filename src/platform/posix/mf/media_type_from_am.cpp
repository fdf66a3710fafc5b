// MFInitMediaTypeFromAMMediaType: a DirectShow media type and its format block turned into
// Media Foundation attributes. Video (VIDEOINFOHEADER, VIDEOINFOHEADER2, MPEG1VIDEOINFO,
// MPEG2VIDEOINFO) and wave formats are read field by field; any other format keeps its format
// type in MF_MT_AM_FORMAT_TYPE and its block in MF_MT_USER_DATA. Every length is checked against
// cbFormat before a byte is read.
#include <cstddef>
#include <mutex>
#include <numeric>

#include "com_object.h"

namespace platform {
namespace {

// Guards g_refuse, which may be replaced while another thread is converting a type.
std::mutex g_filterLock;
MediaTypeConversionFilter g_refuse;

bool Refused(const AM_MEDIA_TYPE& type) {
  std::lock_guard guard(g_filterLock);
  // An empty filter refuses nothing. The filter runs with the lock held, so it must not install
  // another filter or start a conversion itself: either would lock the same mutex again on this
  // thread.
  return g_refuse && g_refuse(type);
}

}  // namespace

void SetMediaTypeConversionFilter(MediaTypeConversionFilter refuse) {
  std::lock_guard guard(g_filterLock);
  g_refuse = std::move(refuse);
}

}  // namespace platform

namespace platform::mf {
namespace {

// VIDEOINFOHEADER2 interlace flags.
constexpr DWORD kIsInterlaced = 0x01;
constexpr DWORD kOneFieldPerSample = 0x02;
constexpr DWORD kField1First = 0x04;
constexpr DWORD kDisplayModeMask = 0xC0;
constexpr DWORD kDisplayModeBobOrWeave = 0x80;

// The Media Foundation video formats are the base GUID with a D3D format number; the
// DirectShow RGB subtypes map onto them.
GUID VideoSubtype(REFGUID subtype) {
  struct Pair {
    const GUID& directShow;
    DWORD d3dFormat;
  };
  // The table holds references to the subtype GUIDs, not copies of them.
  static const Pair pairs[] = {{MEDIASUBTYPE_RGB24, 20}, {MEDIASUBTYPE_RGB32, 22}, {MEDIASUBTYPE_ARGB32, 21},
                               {MEDIASUBTYPE_RGB565, 23}, {MEDIASUBTYPE_RGB555, 24}, {MEDIASUBTYPE_RGB8, 41}};
  for (const Pair& p : pairs)
    if (p.directShow == subtype) {
      GUID mapped = MEDIASUBTYPE_PCM;  // the base GUID
      // Only Data1 differs between formats of this family, so RGB32 becomes the base GUID with
      // Data1 = 22. A subtype not in the table is returned unchanged.
      mapped.Data1 = p.d3dFormat;
      return mapped;
    }
  return subtype;
}

// Tells whether rows have a plain width in bytes. With any other biCompression, SetVideoCommon
// derives neither a stride nor a sample size from the header.
bool IsUncompressed(const BITMAPINFOHEADER& bmi) {
  return bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS;
}

// Stores numerator / denominator in lowest terms, as two 32-bit halves of one attribute. A ratio
// that cannot be expressed is left out and still counts as success.
HRESULT SetRatio(IMFMediaType* type, REFGUID key, UINT64 numerator, UINT64 denominator) {
  UINT64 g = std::gcd(numerator, denominator);
  // When both values are 0 the gcd is 0 as well, and this test then also prevents a division by
  // zero.
  if (g > 1) {
    numerator /= g;
    denominator /= g;
  }
  // Halving both sides keeps the ratio roughly the same while dropping low bits. A small
  // denominator can vanish on the way: 2^33 / 3 becomes 2^32 / 1, then 2^31 / 0, and the attribute
  // is not set.
  while (numerator > 0xFFFFFFFFu || denominator > 0xFFFFFFFFu) {
    numerator >>= 1;
    denominator >>= 1;
  }
  if (denominator == 0) return S_OK;
  return MFSetAttributeRatio(type, key, static_cast<UINT32>(numerator), static_cast<UINT32>(denominator));
}

// Frame durations of the common NTSC and PAL rates map to exact ratios; others are reduced.
HRESULT SetFrameRate(IMFMediaType* type, REFERENCE_TIME avgTimePerFrame) {
  // Durations are in units of 100 ns. Zero or less gives no usable rate, so the attribute stays
  // absent.
  if (avgTimePerFrame <= 0) return S_OK;
  struct Rate {
    REFERENCE_TIME duration;
    UINT32 numerator, denominator;
  };
  static const Rate rates[] = {{166833, 60000, 1001}, {333667, 30000, 1001}, {417188, 24000, 1001},
                               {166667, 60, 1},       {333333, 30, 1},       {200000, 50, 1},
                               {400000, 25, 1},       {416667, 24, 1}};
  // The match must be exact: 333667 gives 30000/1001, while 333666 falls through to the division
  // below and gives 5000000/166833.
  for (const Rate& r : rates)
    if (r.duration == avgTimePerFrame) return MFSetAttributeRatio(type, MF_MT_FRAME_RATE, r.numerator, r.denominator);
  return SetRatio(type, MF_MT_FRAME_RATE, 10000000, static_cast<UINT64>(avgTimePerFrame));
}

// Turns a rectangle given by its edges into an offset and a size. The value-initialised area
// leaves the fractional parts of the offsets at zero.
MFVideoArea AreaOf(const RECT& r) {
  MFVideoArea area{};
  area.OffsetX.value = static_cast<short>(r.left);
  area.OffsetY.value = static_cast<short>(r.top);
  area.Area.cx = r.right - r.left;
  area.Area.cy = r.bottom - r.top;
  return area;
}

// The fields VIDEOINFOHEADER and VIDEOINFOHEADER2 share.
HRESULT SetVideoCommon(IMFMediaType* type, const AM_MEDIA_TYPE& am, const RECT& source, DWORD bitRate,
                       DWORD bitErrorRate, REFERENCE_TIME avgTimePerFrame, const BITMAPINFOHEADER& bmi) {
  HRESULT hr = type->SetGUID(MF_MT_SUBTYPE, VideoSubtype(am.subtype));
  // Widened to 64 bits before negation, because the most negative 32-bit value has no positive
  // counterpart in 32 bits. Its magnitude, 2147483648, still fits UINT32.
  UINT32 width = static_cast<UINT32>(bmi.biWidth < 0 ? -static_cast<int64_t>(bmi.biWidth) : bmi.biWidth);
  UINT32 height = static_cast<UINT32>(bmi.biHeight < 0 ? -static_cast<int64_t>(bmi.biHeight) : bmi.biHeight);
  if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
  if (SUCCEEDED(hr) && IsUncompressed(bmi) && bmi.biBitCount) {
    // Rows are DWORD aligned; a bottom-up bitmap (positive height) has a negative stride.
    UINT64 stride = (static_cast<UINT64>(width) * bmi.biBitCount + 31) / 32 * 4;
    // The bound makes sure the stride fits INT32 before its sign is changed. For a width of 5 at
    // 24 bits, (120 + 31) / 32 * 4 gives 16 bytes per row. A larger stride leaves both the stride
    // and the sample size unset.
    if (stride <= 0x7FFFFFFF) {
      INT32 signedStride = bmi.biHeight > 0 ? -static_cast<INT32>(stride) : static_cast<INT32>(stride);
      // The attribute is a UINT32 that carries the signed value's bits: -16 is stored as
      // 0xFFFFFFF0, and a reader has to cast it back.
      hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(signedStride));
      // A header may leave biSizeImage at 0 for plain RGB, so the size is then worked out: 16
      // bytes by 480 rows is 7680. The product is formed in 64 bits, and the next line drops it if
      // it does not fit.
      UINT64 size = bmi.biSizeImage ? bmi.biSizeImage : stride * height;
      if (SUCCEEDED(hr) && size <= 0xFFFFFFFFu) hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(size));
    }
  }
  // An empty or inverted source rectangle says nothing about the visible part, so neither aperture
  // is set.
  if (SUCCEEDED(hr) && source.right > source.left && source.bottom > source.top) {
    MFVideoArea area = AreaOf(source);
    hr = type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
    if (SUCCEEDED(hr))
      hr = type->SetBlob(MF_MT_PAN_SCAN_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
  }
  if (SUCCEEDED(hr)) hr = SetFrameRate(type, avgTimePerFrame);
  // Zero means not known for both rates, and the attribute is left absent rather than stored as 0.
  if (SUCCEEDED(hr) && bitRate) hr = type->SetUINT32(MF_MT_AVG_BITRATE, bitRate);
  if (SUCCEEDED(hr) && bitErrorRate) hr = type->SetUINT32(MF_MT_AVG_BIT_ERROR_RATE, bitErrorRate);
  return hr;
}

// Stores trailing format bytes. With none left over the attribute stays absent, so a reader sees
// no user data instead of an empty blob.
HRESULT SetUserData(IMFMediaType* type, const BYTE* data, size_t size) {
  if (size == 0) return S_OK;
  if (size > 0xFFFFFFFFu) return E_INVALIDARG;
  return type->SetBlob(MF_MT_USER_DATA, data, static_cast<UINT32>(size));
}

// The caller must have checked that cbFormat covers a whole VIDEOINFOHEADER; otherwise the header
// read would run past the block and the subtraction for the user data would wrap. MPEG-1 passes
// false for withUserData because the bytes after its header have attributes of their own.
HRESULT FromVideoInfo(IMFMediaType* type, const AM_MEDIA_TYPE& am, bool withUserData) {
  const auto& vih = *reinterpret_cast<const VIDEOINFOHEADER*>(am.pbFormat);
  HRESULT hr = SetVideoCommon(type, am, vih.rcSource, vih.dwBitRate, vih.dwBitErrorRate, vih.AvgTimePerFrame,
                              vih.bmiHeader);
  // This header has no fields for interlacing or aspect ratio, so progressive frames and square
  // pixels are assumed.
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  if (SUCCEEDED(hr) && withUserData)
    hr = SetUserData(type, am.pbFormat + sizeof(VIDEOINFOHEADER), am.cbFormat - sizeof(VIDEOINFOHEADER));
  return hr;
}

// The order of the tests matters. Without the interlaced flag the others are ignored, and
// bob-or-weave wins over the field flags. So 0x80 is progressive, 0x81 mixed, 0x05 interleaved
// with the upper field first, and 0x07 single fields starting with the upper.
MFVideoInterlaceMode InterlaceMode(DWORD flags) {
  if (!(flags & kIsInterlaced)) return MFVideoInterlace_Progressive;
  if ((flags & kDisplayModeMask) == kDisplayModeBobOrWeave) return MFVideoInterlace_MixedInterlaceOrProgressive;
  bool upperFirst = (flags & kField1First) != 0;
  if (flags & kOneFieldPerSample) return upperFirst ? MFVideoInterlace_FieldSingleUpper : MFVideoInterlace_FieldSingleLower;
  return upperFirst ? MFVideoInterlace_FieldInterleavedUpperFirst : MFVideoInterlace_FieldInterleavedLowerFirst;
}

// Needs cbFormat to cover a whole VIDEOINFOHEADER2, for the same reasons as FromVideoInfo.
HRESULT FromVideoInfo2(IMFMediaType* type, const AM_MEDIA_TYPE& am, bool withUserData) {
  const auto& vih = *reinterpret_cast<const VIDEOINFOHEADER2*>(am.pbFormat);
  HRESULT hr = SetVideoCommon(type, am, vih.rcSource, vih.dwBitRate, vih.dwBitErrorRate, vih.AvgTimePerFrame,
                              vih.bmiHeader);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, InterlaceMode(vih.dwInterlaceFlags));
  // The pixel aspect ratio follows from the picture's: (pictX / pictY) / (width / height).
  if (SUCCEEDED(hr)) {
    UINT64 width = static_cast<UINT64>(vih.bmiHeader.biWidth < 0 ? -(int64_t)vih.bmiHeader.biWidth
                                                                 : vih.bmiHeader.biWidth);
    UINT64 height = static_cast<UINT64>(vih.bmiHeader.biHeight < 0 ? -(int64_t)vih.bmiHeader.biHeight
                                                                   : vih.bmiHeader.biHeight);
    // Dividing by the frame's shape means cross-multiplying: 16:9 at 720x576 gives 16 * 576 = 9216
    // over 9 * 720 = 6480, which SetRatio reduces to 64/45. The products are 64-bit and cannot
    // overflow with 32-bit ratios and dimensions. If any of the four values is 0, square pixels
    // are used.
    if (vih.dwPictAspectRatioX && vih.dwPictAspectRatioY && width && height)
      hr = SetRatio(type, MF_MT_PIXEL_ASPECT_RATIO, vih.dwPictAspectRatioX * height, vih.dwPictAspectRatioY * width);
    else
      hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  }
  if (SUCCEEDED(hr) && withUserData)
    hr = SetUserData(type, am.pbFormat + sizeof(VIDEOINFOHEADER2), am.cbFormat - sizeof(VIDEOINFOHEADER2));
  return hr;
}

// The sequence header must lie inside the block.
HRESULT SetSequenceHeader(IMFMediaType* type, const AM_MEDIA_TYPE& am, size_t offset, DWORD length) {
  // The length is tested first so that the subtraction cannot wrap. With cbFormat = 100 and offset
  // = 90, a length of 10 just fits, and 20 fails because 90 > 80.
  if (length > am.cbFormat || offset > am.cbFormat - length) return E_INVALIDARG;
  return length ? type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, am.pbFormat + offset, length) : S_OK;
}

// The structure begins with a VIDEOINFOHEADER, so FromVideoInfo can read the same block. Only the
// fields ahead of bSequenceHeader are known to be inside it; the header bytes themselves are
// checked by SetSequenceHeader.
HRESULT FromMpeg1Video(IMFMediaType* type, const AM_MEDIA_TYPE& am) {
  const auto& info = *reinterpret_cast<const MPEG1VIDEOINFO*>(am.pbFormat);
  HRESULT hr = FromVideoInfo(type, am, false);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG_START_TIME_CODE, info.dwStartTimeCode);
  if (SUCCEEDED(hr)) hr = SetSequenceHeader(type, am, offsetof(MPEG1VIDEOINFO, bSequenceHeader), info.cbSequenceHeader);
  return hr;
}

// Follows the pattern of FromMpeg1Video on top of VIDEOINFOHEADER2. The start time code is stored
// even when it is 0, whereas profile, level and flags are stored only when nonzero.
HRESULT FromMpeg2Video(IMFMediaType* type, const AM_MEDIA_TYPE& am) {
  const auto& info = *reinterpret_cast<const MPEG2VIDEOINFO*>(am.pbFormat);
  HRESULT hr = FromVideoInfo2(type, am, false);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG_START_TIME_CODE, info.dwStartTimeCode);
  if (SUCCEEDED(hr))
    hr = SetSequenceHeader(type, am, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), info.cbSequenceHeader);
  if (SUCCEEDED(hr) && info.dwProfile) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, info.dwProfile);
  if (SUCCEEDED(hr) && info.dwLevel) hr = type->SetUINT32(MF_MT_MPEG2_LEVEL, info.dwLevel);
  if (SUCCEEDED(hr) && info.dwFlags) hr = type->SetUINT32(MF_MT_MPEG2_FLAGS, info.dwFlags);
  return hr;
}

HRESULT FromWaveFormat(IMFMediaType* type, const AM_MEDIA_TYPE& am) {
  // The dispatcher checks no length for audio, so it is done here. A block that is too short is an
  // error, unlike a short video block, which is kept whole by FromOtherFormat.
  if (am.cbFormat < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, am.pbFormat, sizeof(wfx));  // the block need not be aligned
  // cbSize comes from the block itself, so the extra bytes it promises must be shown to exist
  // before they are copied.
  if (sizeof(WAVEFORMATEX) + wfx.cbSize > am.cbFormat) return E_INVALIDARG;
  const BYTE* extra = am.pbFormat + sizeof(WAVEFORMATEX);
  constexpr size_t kExtensibleExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);  // 22

  HRESULT hr = S_OK;
  GUID subtype = MEDIASUBTYPE_PCM;  // the base GUID, with the format tag as Data1
  // The two length tests together guarantee 18 + 22 = 40 bytes, enough for the copy below. An
  // extensible tag with fewer extra bytes takes the other branch and is handled as an ordinary
  // format tag.
  if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wfx.cbSize >= kExtensibleExtra) {
    WAVEFORMATEXTENSIBLE wfext;
    std::memcpy(&wfext, am.pbFormat, sizeof(wfext));
    subtype = wfext.SubFormat;
    hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(hr) && wfext.dwChannelMask) hr = type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, wfext.dwChannelMask);
    if (SUCCEEDED(hr) && wfext.Samples.wValidBitsPerSample)
      hr = type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, wfext.Samples.wValidBitsPerSample);
    // Only what follows the extensible fields is user data: with cbSize = 30, the last 8 bytes.
    if (SUCCEEDED(hr)) hr = SetUserData(type, extra + kExtensibleExtra, wfx.cbSize - kExtensibleExtra);
  } else {
    // Tag 1 yields MEDIASUBTYPE_PCM itself and tag 3 MEDIASUBTYPE_IEEE_FLOAT, which the test at
    // the end of the function relies on.
    subtype.Data1 = wfx.wFormatTag;
    hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_PREFER_WAVEFORMATEX, 1);
    if (SUCCEEDED(hr)) hr = SetUserData(type, extra, wfx.cbSize);
  }
  struct Field {
    const GUID& key;
    UINT32 value;
  };
  const Field fields[] = {{MF_MT_AUDIO_NUM_CHANNELS, wfx.nChannels},
                          {MF_MT_AUDIO_SAMPLES_PER_SECOND, wfx.nSamplesPerSec},
                          {MF_MT_AUDIO_AVG_BYTES_PER_SECOND, wfx.nAvgBytesPerSec},
                          {MF_MT_AUDIO_BLOCK_ALIGNMENT, wfx.nBlockAlign},
                          {MF_MT_AUDIO_BITS_PER_SAMPLE, wfx.wBitsPerSample}};
  // A value of 0 is treated as not given. After the first failure hr keeps the remaining fields
  // from being written.
  for (const Field& f : fields)
    if (SUCCEEDED(hr) && f.value) hr = type->SetUINT32(f.key, f.value);
  // PCM and float samples stand alone whatever bTemporalCompression says. Without this attribute
  // IsCompressedFormat would report such a type as compressed.
  if (SUCCEEDED(hr) && (subtype == MEDIASUBTYPE_PCM || subtype == MEDIASUBTYPE_IEEE_FLOAT))
    hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  return hr;
}

// Any other format: the subtype as it is, the format block kept whole.
HRESULT FromOtherFormat(IMFMediaType* type, const AM_MEDIA_TYPE& am) {
  HRESULT hr = type->SetGUID(MF_MT_SUBTYPE, am.subtype);
  if (SUCCEEDED(hr) && am.cbFormat) hr = SetUserData(type, am.pbFormat, am.cbFormat);
  return hr;
}

// Lets the general AM_MEDIA_TYPE fields fill gaps without overriding what the format block has
// already supplied.
HRESULT SetIfAbsent(IMFMediaType* type, REFGUID key, UINT32 value) {
  return SUCCEEDED(type->GetItem(key, nullptr)) ? S_OK : type->SetUINT32(key, value);
}

}  // namespace
}  // namespace platform::mf

HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType) {
  using namespace platform::mf;
  if (!pMFType || !pAMType) return E_INVALIDARG;
  const AM_MEDIA_TYPE& am = *pAMType;
  if (am.cbFormat && !am.pbFormat) return E_INVALIDARG;
  // Asked before anything is deleted, so a refused conversion leaves the caller's media type as it
  // was.
  if (platform::Refused(am)) return E_NOTIMPL;

  // Items from earlier use must not mix with the new ones. A failure after this point leaves the
  // type cleared or partly filled.
  HRESULT hr = pMFType->DeleteAllItems();
  if (SUCCEEDED(hr)) hr = pMFType->SetGUID(MF_MT_MAJOR_TYPE, am.majortype);
  if (SUCCEEDED(hr)) hr = pMFType->SetGUID(MF_MT_AM_FORMAT_TYPE, am.formattype);
  if (FAILED(hr)) return hr;

  const bool video = am.majortype == MEDIATYPE_Video;
  const GUID& format = am.formattype;
  // The length tests are part of the choice: a known video format whose block is too short ends up
  // in FromOtherFormat. The MPEG cases measure up to the sequence header because that array may be
  // empty, and the full structure size would reject such a block.
  if (video && format == FORMAT_VideoInfo && am.cbFormat >= sizeof(VIDEOINFOHEADER))
    hr = FromVideoInfo(pMFType, am, true);
  else if (video && format == FORMAT_VideoInfo2 && am.cbFormat >= sizeof(VIDEOINFOHEADER2))
    hr = FromVideoInfo2(pMFType, am, true);
  else if (video && format == FORMAT_MPEGVideo && am.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader))
    hr = FromMpeg1Video(pMFType, am);
  else if (video && format == FORMAT_MPEG2Video && am.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
    hr = FromMpeg2Video(pMFType, am);
  else if (am.majortype == MEDIATYPE_Audio && format == FORMAT_WaveFormatEx)
    hr = FromWaveFormat(pMFType, am);
  else
    hr = FromOtherFormat(pMFType, am);

  // These run last so that the format block takes precedence. For example, a sample size derived
  // from the stride is kept even when lSampleSize differs.
  if (SUCCEEDED(hr) && !am.bTemporalCompression) hr = SetIfAbsent(pMFType, MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr) && am.bFixedSizeSamples) hr = SetIfAbsent(pMFType, MF_MT_FIXED_SIZE_SAMPLES, 1);
  if (SUCCEEDED(hr) && am.lSampleSize) hr = SetIfAbsent(pMFType, MF_MT_SAMPLE_SIZE, am.lSampleSize);
  return hr;
}
