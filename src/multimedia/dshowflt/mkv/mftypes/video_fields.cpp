// The fields every video type shares: frame size, exact frame rate, pixel aspect, interlacing and
// the colour description.
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

struct Rate {
  UINT32 num, den;
};

// The rates files use; a DefaultDuration within 20 ppm of one of them (writers round the duration
// to whole nanoseconds, some to whole microseconds) stands for it exactly.
constexpr Rate kUsualRates[] = {
    {24000, 1001}, {24, 1},  {25, 1},  {30000, 1001}, {30, 1},  {48000, 1001}, {48, 1}, {50, 1},
    {60000, 1001}, {60, 1},  {100, 1}, {120000, 1001}, {120, 1}, {15, 1},      {25, 2}, {12, 1},
};
constexpr double kUsualTolerance = 2e-5;

// Reduces num:den and scales both into 32 bits.
void Reduce(uint64_t num, uint64_t den, UINT32& outNum, UINT32& outDen) {
  const uint64_t g = std::gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  while (num > 0xFFFFFFFFu || den > 0xFFFFFFFFu) {
    num = (num + 1) / 2;
    den = (den + 1) / 2;
  }
  outNum = static_cast<UINT32>(num);
  outDen = static_cast<UINT32>(den ? den : 1);
}

bool UsualRate(double framesPerSecond, UINT32& num, UINT32& den) {
  for (const Rate& r : kUsualRates) {
    const double usual = static_cast<double>(r.num) / r.den;
    if (std::fabs(framesPerSecond - usual) <= usual * kUsualTolerance) {
      num = r.num;
      den = r.den;
      return true;
    }
  }
  return false;
}

// MFVideoInterlaceMode from FlagInterlaced (0 undetermined, 1 interlaced, 2 progressive) and
// FieldOrder (the fields in display order; "swapped" orders are stored the other way round).
// Undetermined is left to the bitstream: mixed, as the H.264 decoder recommends.
UINT32 InterlaceMode(const CMkvVideo& video) {
  if (video.FlagInterlaced.value == 2) return MFVideoInterlace_Progressive;
  if (video.FlagInterlaced.value != 1) return MFVideoInterlace_MixedInterlaceOrProgressive;
  switch (video.FieldOrder.isSet ? video.FieldOrder.value : 2) {
    case 0: return MFVideoInterlace_Progressive;
    case 1:
    case 14: return MFVideoInterlace_FieldInterleavedUpperFirst;
    case 6:
    case 9: return MFVideoInterlace_FieldInterleavedLowerFirst;
    default: return MFVideoInterlace_MixedInterlaceOrProgressive;
  }
}

// ITU-T H.273 code points (as Matroska stores them) to the Media Foundation enumerations; 0 for
// those with no counterpart or unspecified (2), which leave the attribute out.
UINT32 PrimariesOf(uint64_t code) {
  switch (code) {
    case 1: return MFVideoPrimaries_BT709;
    case 4: return MFVideoPrimaries_BT470_2_SysM;
    case 5: return MFVideoPrimaries_BT470_2_SysBG;
    case 6: return MFVideoPrimaries_SMPTE170M;
    case 7: return MFVideoPrimaries_SMPTE240M;
    case 9: return MFVideoPrimaries_BT2020;
    case 10: return MFVideoPrimaries_XYZ;
    case 11: return MFVideoPrimaries_DCI_P3;
    case 22: return MFVideoPrimaries_EBU3213;
    default: return MFVideoPrimaries_Unknown;
  }
}

UINT32 TransferOf(uint64_t code, uint64_t matrix) {
  switch (code) {
    case 1:
    case 6: return MFVideoTransFunc_709;
    case 4: return MFVideoTransFunc_22;
    case 5: return MFVideoTransFunc_28;
    case 7: return MFVideoTransFunc_240M;
    case 8: return MFVideoTransFunc_10;
    case 9: return MFVideoTransFunc_Log_100;
    case 10: return MFVideoTransFunc_Log_316;
    case 11: return MFVideoTransFunc_709_sym;
    case 12: return MFVideoTransFunc_709;  // BT.1361 extends the BT.709 curve
    case 13: return MFVideoTransFunc_sRGB;
    case 14:
    case 15: return matrix == 10 ? MFVideoTransFunc_2020_const : MFVideoTransFunc_2020;
    case 16: return MFVideoTransFunc_2084;
    case 18: return MFVideoTransFunc_HLG;
    default: return MFVideoTransFunc_Unknown;
  }
}

UINT32 MatrixOf(uint64_t code, uint64_t bitsPerChannel) {
  switch (code) {
    case 1: return MFVideoTransferMatrix_BT709;
    case 4:
    case 5:
    case 6: return MFVideoTransferMatrix_BT601;
    case 7: return MFVideoTransferMatrix_SMPTE240M;
    case 9:
    case 10: return bitsPerChannel >= 12 ? MFVideoTransferMatrix_BT2020_12 : MFVideoTransferMatrix_BT2020_10;
    default: return MFVideoTransferMatrix_Unknown;
  }
}

// MF_MT_VIDEO_CHROMA_SITING flags from ChromaSitingHorz/Vert (1 collocated, 2 half way); planar
// 4:2:0 chroma planes are vertically aligned.
UINT32 ChromaSitingOf(const CMkvColour& colour) {
  const uint64_t h = colour.ChromaSitingHorz.value, v = colour.ChromaSitingVert.value;
  if ((h != 1 && h != 2) || (v != 1 && v != 2)) return MFVideoChromaSubsampling_Unknown;
  UINT32 flags = MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes;
  if (h == 1) flags |= MFVideoChromaSubsampling_Horizontally_Cosited;
  if (v == 1) flags |= MFVideoChromaSubsampling_Vertically_Cosited;
  return flags;
}

// A chromaticity or luminance that is a number in its range.
bool InRange(const CMkvFloat& value, double highest) {
  return value.isSet && value.value >= 0.0 && value.value <= highest;
}

HRESULT SetColour(const CMkvColour& colour, IMFMediaType* type) {
  if (!colour.present) return S_OK;
  HRESULT hr = S_OK;
  auto set = [&](REFGUID key, UINT32 value) {
    if (SUCCEEDED(hr) && value) hr = type->SetUINT32(key, value);
  };
  set(MF_MT_VIDEO_PRIMARIES, PrimariesOf(colour.Primaries.value));
  set(MF_MT_TRANSFER_FUNCTION, TransferOf(colour.TransferCharacteristics.value, colour.MatrixCoefficients.value));
  set(MF_MT_YUV_MATRIX, MatrixOf(colour.MatrixCoefficients.value, colour.BitsPerChannel.value));
  set(MF_MT_VIDEO_NOMINAL_RANGE, colour.Range.value == 1   ? MFNominalRange_16_235
                                 : colour.Range.value == 2 ? MFNominalRange_0_255
                                                           : MFNominalRange_Unknown);
  set(MF_MT_VIDEO_CHROMA_SITING, ChromaSitingOf(colour));
  // Content light levels in cd/m² (nits), as the attributes take them.
  if (colour.MaxCLL.value <= 0xFFFFFFFFu) set(MF_MT_MAX_LUMINANCE_LEVEL, static_cast<UINT32>(colour.MaxCLL.value));
  if (colour.MaxFALL.value <= 0xFFFFFFFFu)
    set(MF_MT_MAX_FRAME_AVERAGE_LUMINANCE_LEVEL, static_cast<UINT32>(colour.MaxFALL.value));
  if (!colour.hasMasteringMetadata || FAILED(hr)) return hr;

  // The mastering display: its maximum in whole cd/m², its minimum in units of 0.0001 cd/m² (as
  // the platform header documents it), its primaries and white point as the custom primaries.
  const CMkvMasteringMetadata& m = colour.MasteringMetadata;
  if (InRange(m.LuminanceMax, 4294967295.0)) set(MF_MT_MAX_MASTERING_LUMINANCE, static_cast<UINT32>(std::lround(m.LuminanceMax.value)));
  if (InRange(m.LuminanceMin, 429496.0)) set(MF_MT_MIN_MASTERING_LUMINANCE, static_cast<UINT32>(std::lround(m.LuminanceMin.value * 10000)));
  const CMkvFloat* points[] = {&m.PrimaryRChromaticityX, &m.PrimaryRChromaticityY, &m.PrimaryGChromaticityX,
                               &m.PrimaryGChromaticityY, &m.PrimaryBChromaticityX, &m.PrimaryBChromaticityY,
                               &m.WhitePointChromaticityX, &m.WhitePointChromaticityY};
  float values[8];
  for (size_t i = 0; i < 8; ++i) {
    if (!InRange(*points[i], 1.0)) return hr;
    values[i] = static_cast<float>(points[i]->value);
  }
  MT_CUSTOM_VIDEO_PRIMARIES primaries{values[0], values[1], values[2], values[3],
                                      values[4], values[5], values[6], values[7]};
  if (SUCCEEDED(hr))
    hr = type->SetBlob(MF_MT_CUSTOM_VIDEO_PRIMARIES, reinterpret_cast<const UINT8*>(&primaries), sizeof(primaries));
  return hr;
}

}  // namespace

bool FrameRateOf(uint64_t durationNs, UINT32& numerator, UINT32& denominator) {
  if (durationNs == 0) return false;
  if (UsualRate(1e9 / static_cast<double>(durationNs), numerator, denominator)) return true;
  Reduce(1000000000u, durationNs, numerator, denominator);
  return true;
}

HRESULT SetBlobIfAny(IMFMediaType* type, REFGUID key, Bytes bytes) {
  if (bytes.empty()) return S_OK;
  return type->SetBlob(key, bytes.data(), static_cast<UINT32>(bytes.size()));
}

HRESULT SetVideoFields(const CMkvTrackEntry& track, IMFMediaType* type) {
  const CMkvVideo& video = track.Video;
  const uint64_t width = video.PixelWidth.value, height = video.PixelHeight.value;
  HRESULT hr = S_OK;
  if (width && height && width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu)
    hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, static_cast<UINT32>(width), static_cast<UINT32>(height));

  UINT32 num = 0, den = 0;
  bool rate = FrameRateOf(track.DefaultDuration.value, num, den);
  if (!rate && video.FrameRate.value > 0 && std::isfinite(video.FrameRate.value) && video.FrameRate.value < 1e6) {
    // The old FrameRate element: a usual rate exactly, else to a thousandth.
    rate = UsualRate(video.FrameRate.value, num, den);
    if (!rate && video.FrameRate.value >= 0.001) {
      Reduce(static_cast<uint64_t>(std::llround(video.FrameRate.value * 1000)), 1000, num, den);
      rate = true;
    }
  }
  if (SUCCEEDED(hr) && rate) hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, num, den);

  // Pixel aspect from the display size: (DisplayWidth x PixelHeight) : (DisplayHeight x PixelWidth).
  // The display unit does not matter (pixels, a length or an aspect ratio all give the shape),
  // except "unknown" (4).
  UINT32 parX = 1, parY = 1;
  const uint64_t dw = video.DisplayWidth.value, dh = video.DisplayHeight.value;
  if (dw && dh && width && height && video.DisplayUnit.value <= 3 && dw <= 0xFFFFFFFFu && dh <= 0xFFFFFFFFu &&
      width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu)
    Reduce(dw * height, dh * width, parX, parY);
  if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, parX, parY);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, InterlaceMode(video));
  if (SUCCEEDED(hr)) hr = SetColour(video.Colour, type);
  return hr;
}

HRESULT SetCompressedVideo(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype) {
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_COMPRESSED, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 0);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 0);
  if (SUCCEEDED(hr)) hr = SetVideoFields(track, type);
  return hr;
}

}  // namespace mftypes
