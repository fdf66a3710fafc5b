// The other video codecs: VP8, VP9, AV1, MPEG-1/2, MPEG-4 Visual, Theora, Motion JPEG, the
// four-character-code codecs (RealVideo, Snow) and the Video for Windows bitmap header.
#include <cstring>
#include <numeric>
#include <vector>

#include "mkv/mediatypes/format_layout.h"
#include "mkv/mediatypes/mediatype.h"
#include "mkv/mediatypes/video_builders.h"
#include "mkv/mediatypes/xiph_lacing.h"
#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

// Compressed video of a subtype whose codec data, if any, goes in MF_MT_USER_DATA.
HRESULT BuildWithUserData(const CMkvTrackEntry& track, IMFMediaType* type, const GUID& subtype) {
  HRESULT hr = SetCompressedVideo(track, type, subtype);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, track.CodecPrivate.span());
  return hr;
}

// Reads an AV1 leb128 value; false when it runs past the data or past 8 bytes.
bool ReadLeb128(Bytes data, size_t& position, uint64_t& value) {
  value = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (position >= data.size()) return false;
    const BYTE b = data[position++];
    value |= uint64_t{b & 0x7Fu} << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The configuration OBUs behind the 4-byte av1C header that are whole: a sequence header and
// metadata, each with its size field (the last may go without one and take the rest).
Bytes ConfigObus(Bytes record) {
  if (record.size() <= 4 || record[0] != 0x81) return {};  // marker 1, version 1
  const Bytes obus = record.subspan(4);
  size_t position = 0, end = 0;
  while (position < obus.size()) {
    const BYTE header = obus[position];
    const unsigned obuType = (header >> 3) & 0xF;
    if ((header & 0x80) || (obuType != 1 && obuType != 5)) break;  // forbidden bit, or not allowed here
    size_t at = position + 1 + ((header & 0x04) ? 1 : 0);          // extension header
    if (at > obus.size()) break;
    if (!(header & 0x02)) {  // no size field: the rest
      end = obus.size();
      break;
    }
    uint64_t size = 0;
    if (!ReadLeb128(obus, at, size) || size > obus.size() - at) break;
    position = end = at + static_cast<size_t>(size);
  }
  return obus.first(end);
}

}  // namespace

// "V_VP8", "V_VP9" (its optional feature metadata as the codec data), "V_SNOW".
HRESULT BuildVp8(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildWithUserData(track, type, MFVideoFormat_VP80);
}
HRESULT BuildVp9(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildWithUserData(track, type, MFVideoFormat_VP90);
}
HRESULT BuildSnow(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  return BuildWithUserData(track, type, FourccGuid(FourccFromText("SNOW")));
}

// "V_AV1": MFVideoFormat_AV1 with the configuration OBUs as the sequence header. A record without
// OBUs (or a damaged one) still describes the track: its key frames carry the sequence header.
HRESULT BuildAv1(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  HRESULT hr = SetCompressedVideo(track, type, MFVideoFormat_AV1);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, ConfigObus(track.CodecPrivate.span()));
  return hr;
}

// "V_MJPEG": every frame a JPEG image of its own.
HRESULT BuildMjpeg(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  HRESULT hr = SetCompressedVideo(track, type, MFVideoFormat_MJPG);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  return hr;
}

// "V_MPEG4/ISO/SP", "/ASP", "/AP": the subtypes of the MPEG-4 Visual decoder, M4S2 for the Simple
// Profile and MP4V for the others; the VOS/VOL headers as the sequence header and as the codec
// data behind the bitmap header would stand (MF_MT_USER_DATA).
HRESULT BuildMpeg4Visual(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const bool simple = track.CodecID.TextEquals("V_MPEG4/ISO/SP");
  HRESULT hr = BuildWithUserData(track, type, simple ? MFVideoFormat_M4S2 : MFVideoFormat_MP4V);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, track.CodecPrivate.span());
  return hr;
}

// "V_MPEG1", "V_MPEG2": the sequence header (and extension) the demux core's description found
// at the start of the codec private data; the stream's profile, level and picture aspect; the
// frame rate from the header when the track gives none. No header, no type.
HRESULT BuildMpegVideo(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  CMediaType described;
  ULONG bufferSize = 0;
  HRESULT hr = mediatypes::BuildMpegVideoType(track, described, bufferSize);
  if (hr != S_OK) return hr;
  const bool mpeg2 = described.formattype == FORMAT_MPEG2Video;
  const size_t base = mpeg2 ? mediatypes::kMpeg2HeaderBytes : mediatypes::kMpeg1HeaderBytes;
  if (described.cbFormat < base) return S_FALSE;
  const Bytes header(described.pbFormat + base, described.cbFormat - base);

  CMkvTrackEntry withSize = track;  // the picture size the sequence header gives
  const BITMAPINFOHEADER& bmi = mpeg2 ? reinterpret_cast<const MPEG2VIDEOINFO*>(described.pbFormat)->hdr.bmiHeader
                                      : reinterpret_cast<const MPEG1VIDEOINFO*>(described.pbFormat)->hdr.bmiHeader;
  withSize.Video.PixelWidth.value = static_cast<uint64_t>(bmi.biWidth);
  withSize.Video.PixelHeight.value = static_cast<uint64_t>(bmi.biHeight);
  hr = SetCompressedVideo(withSize, type, mpeg2 ? MFVideoFormat_MPEG2 : MFVideoFormat_MPG1);
  if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_MPEG_SEQUENCE_HEADER, header);

  // frame_rate_code, and for MPEG-2 the extension's n and d.
  static constexpr UINT32 kRates[9][2] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                          {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  const unsigned code = header[7] & 0x0F;
  if (SUCCEEDED(hr) && !track.DefaultDuration.value && code >= 1 && code <= 8) {
    UINT32 num = kRates[code][0], den = kRates[code][1];
    if (mpeg2 && header.size() >= 10) {
      const Bytes extension = header.last(10);
      num *= ((extension[9] >> 5) & 3u) + 1;
      den *= (extension[9] & 0x1Fu) + 1;
    }
    hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, num, den);
  }
  if (SUCCEEDED(hr) && mpeg2) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(described.pbFormat);
    // The picture aspect the header gives, as a pixel aspect, unless the track says otherwise.
    const uint64_t ax = info->hdr.dwPictAspectRatioX, ay = info->hdr.dwPictAspectRatioY;
    if (!track.Video.DisplayWidth.value && ax && ay && bmi.biWidth > 0 && bmi.biHeight > 0) {
      uint64_t x = ax * static_cast<uint64_t>(bmi.biHeight), y = ay * static_cast<uint64_t>(bmi.biWidth);
      const uint64_t g = std::gcd(x, y);
      x /= g;
      y /= g;
      if (x <= 0xFFFFFFFFu && y <= 0xFFFFFFFFu)
        hr = MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT32>(x), static_cast<UINT32>(y));
    }
    // AM_MPEG2Profile and AM_MPEG2Level values; the core's description leaves unknown ones at ~0.
    if (SUCCEEDED(hr) && info->dwProfile && info->dwProfile != 0xFFFFFFFF)
      hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, info->dwProfile);
    if (SUCCEEDED(hr) && info->dwLevel && info->dwLevel != 0xFFFFFFFF)
      hr = type->SetUINT32(MF_MT_MPEG2_LEVEL, info->dwLevel);
  }
  return hr;
}

// "V_THEORA": MFVideoFormat_Theora with the three header packets as stored (Xiph lacing) in
// MF_MT_USER_DATA; the frame rate from the identification header when the track gives none.
HRESULT BuildTheora(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes data = track.CodecPrivate.span();
  mediatypes::XiphPackets packets;
  if (!mediatypes::ReadXiphLacing(data, packets) || packets.count != 3) return S_FALSE;
  const Bytes id = data.subspan(packets.lacingBytes);
  constexpr size_t kRateEnd = 30;  // FRN and FRD, 32 bits each, at 22
  if (id.size() < kRateEnd || id[0] != 0x80) return S_FALSE;
  HRESULT hr = BuildWithUserData(track, type, FourccGuid(FourccFromText("theo")));
  const UINT32 num = ReadBE32(id, 22), den = ReadBE32(id, 26);
  if (SUCCEEDED(hr) && !track.DefaultDuration.value && num && den) hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, num, den);
  return hr;
}

// "V_REAL/RV10" to "RV40": the four-character code and the codec data.
HRESULT BuildRealVideo(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const char* id = track.CodecID.text();  // at least "V_REAL/RV", zero-terminated
  return BuildWithUserData(track, type, FourccGuid(MAKEFOURCC('R', 'V', id[9], '0')));
}

// "V_MS/VFW/FOURCC": a BITMAPINFOHEADER and the codec data behind it. Uncompressed bitmaps get
// the RGB subtypes, a stride (negative for bottom-up rows) and fixed sample sizes.
HRESULT BuildVfw(const CMkvTrackEntry& track, IMFMediaType* type, SampleLayout&) {
  const Bytes data = track.CodecPrivate.span();
  if (data.size() < sizeof(BITMAPINFOHEADER)) return S_FALSE;
  BITMAPINFOHEADER bmi;
  std::memcpy(&bmi, data.data(), sizeof bmi);
  const Bytes extra = data.subspan(sizeof bmi);  // whatever biSize says, as a bitmap header's user data
  const int64_t width = bmi.biWidth < 0 ? -int64_t{bmi.biWidth} : bmi.biWidth;
  const int64_t height = bmi.biHeight < 0 ? -int64_t{bmi.biHeight} : bmi.biHeight;
  CMkvTrackEntry sized = track;
  if (!sized.Video.PixelWidth.value) sized.Video.PixelWidth.value = static_cast<uint64_t>(width);
  if (!sized.Video.PixelHeight.value) sized.Video.PixelHeight.value = static_cast<uint64_t>(height);

  const bool rgb = bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS;
  if (!rgb) {
    HRESULT hr = SetCompressedVideo(sized, type, FourccGuid(bmi.biCompression));
    if (SUCCEEDED(hr)) hr = SetBlobIfAny(type, MF_MT_USER_DATA, extra);
    return hr;
  }
  // D3DFORMAT codes of the RGB subtypes; 16 bits are 5-5-5 unless the masks say 5-6-5.
  DWORD format = 0;
  switch (bmi.biBitCount) {
    case 8: format = 41; break;   // RGB8 (palettised)
    case 24: format = 20; break;  // RGB24
    case 32: format = 22; break;  // RGB32
    case 16: {
      const bool is565 = bmi.biCompression == BI_BITFIELDS && extra.size() >= 4 &&
                         (extra[0] | extra[1] << 8 | extra[2] << 16 | uint32_t{extra[3]} << 24) == 0xF800;
      format = is565 ? 23 : 24;  // RGB565, RGB555
      break;
    }
    default: return S_FALSE;
  }
  // A frame of rows that does not fit 32 bits (or no picture at all) describes nothing.
  const int64_t stride = (width * bmi.biBitCount + 31) / 32 * 4;
  if (width == 0 || height == 0 || stride > 0x7FFFFFFF || stride > 0xFFFFFFFF / height) return S_FALSE;
  HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, FourccGuid(format));
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_COMPRESSED, 0);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(stride * height));
  // Rows stored bottom-up (a positive height) have a negative stride.
  if (SUCCEEDED(hr))
    hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(static_cast<INT32>(bmi.biHeight > 0 ? -stride : stride)));
  if (SUCCEEDED(hr)) hr = SetVideoFields(sized, type);
  if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  return hr;
}

}  // namespace mftypes
