// The fields every video type shares: frame size, exact frame rate, pixel aspect, interlacing.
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

// MFVideoInterlaceMode from FlagInterlaced (0 undetermined, 1 interlaced, 2 progressive). The
// field order is the bitstream's to tell; a decoder reads it there.
UINT32 InterlaceMode(const CMkvTrackEntry& track) {
  switch (track.Video.FlagInterlaced.value) {
    case 2: return MFVideoInterlace_Progressive;
    default: return MFVideoInterlace_MixedInterlaceOrProgressive;
  }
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
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, InterlaceMode(track));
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
