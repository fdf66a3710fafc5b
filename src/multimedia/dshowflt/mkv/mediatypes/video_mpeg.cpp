// "V_MPEG1" and "V_MPEG2": the codec private data starts with a sequence header; a sequence
// extension behind it makes the stream MPEG-2, whatever the identifier says.
#include <cstring>

#include "mkv/mediatypes/video_builders.h"

namespace mediatypes {

namespace {

// Four start code bytes and six payload bytes. The fields below are read up to byte e + 9, so the
// whole extension must be there first.
constexpr size_t kExtensionSize = 10;

// Frame duration in 27 MHz ticks by frame_rate_code.
int64_t FrameTicks(unsigned code) {
  // Codes 0 and 9 to 15 give 0 ticks, which ends as a frame time of 0. Code 3 is 27000000 /
  // 1080000 = 25 frames a second.
  static constexpr int64_t kTicks[16] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
  return kTicks[code & 0x0F];
}

// MPEG-1 pel aspect ratio (height ÷ width of a pixel) by aspect_ratio_information.
float PelAspect(unsigned code) {
  // No entry is 0, so dividing by the result needs no check.
  static constexpr float kAspect[16] = {1.0f,    1.0f,    0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                        0.9157f, 0.9815f, 1.0255f, 1.0695f, 1.0950f, 1.1575f, 1.2015f, 1.0f};
  return kAspect[code & 0x0F];
}

// The stream's codes run against the order of the media type's values: code 4 becomes 2, code 1
// becomes 5. Codes not listed become 0xFFFFFFFF.
DWORD Mpeg2Profile(unsigned code) {
  switch (code) {
    case 1: return 5;
    case 2: return 4;
    case 3: return 3;
    case 4: return 2;
    case 5: return 1;
    default: return 0xFFFFFFFF;
  }
}

DWORD Mpeg2Level(unsigned code) {
  switch (code) {
    case 4: return 4;
    case 6: return 3;
    case 8: return 2;
    case 10: return 1;
    default: return 0xFFFFFFFF;
  }
}

// Euclid's algorithm: 720:576 has the divisor 144 and becomes 5:4. Two zeros return early, because
// the divisor would then be 0; a single zero is harmless, as 0:5 becomes 0:1.
void ReduceRatio(DWORD& x, DWORD& y) {
  if (x == 0 && y == 0) return;
  DWORD a = x, b = y;
  while (b != 0) {
    const DWORD r = a % b;
    a = b;
    b = r;
  }
  x /= a;
  y /= a;
}

}  // namespace

HRESULT BuildMpegVideoType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes data = track.CodecPrivate.span();
  const size_t n = data.size();
  if (n < 12 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xB3) return S_FALSE;

  // Width and height are 12 bits each and share byte 5: the bytes 2D 02 40 give 45 * 16 + 0 = 720
  // and 2 * 256 + 64 = 576.
  DWORD width = data[4] * 16u + (data[5] >> 4);
  DWORD height = (data[5] & 0x0Fu) * 256u + data[6];
  const unsigned aspectCode = data[7] >> 4;
  int64_t ticks = FrameTicks(data[7] & 0x0F);
  DWORD bitRate = data[8] * 1024u + data[9] * 4u + (data[10] >> 6);  // units of 400 bit/s

  // The quantiser matrices: the non-intra flag sits behind the intra matrix when there is one,
  // so the header must reach that far before the flag is read.
  size_t end = 12;
  bool nonIntra = (data[11] & 1) != 0;
  // The intra matrix starts at bit 0 of byte 11 and so ends at bit 1 of byte 75, which puts the
  // non-intra flag in bit 0 of byte 75. The header ends at 12, 76 or 140.
  if (data[11] & 2) {
    end += 64;
    if (end > n) return S_FALSE;
    nonIntra = (data[75] & 1) != 0;
  }
  if (nonIntra) end += 64;
  if (end > n) return S_FALSE;

  size_t position = end;
  while (position + 4 < n && !(data[position] == 0 && data[position + 1] == 0 && data[position + 2] == 1))
    ++position;
  // Tested again because the loop also stops when it runs out of data, possibly with fewer than
  // four bytes left.
  const bool mpeg2 = position + 4 <= n && data[position] == 0 && data[position + 1] == 0 &&
                     data[position + 2] == 1 && data[position + 3] == 0xB5;

  DWORD aspectX, aspectY, profile = 0, level = 0;
  size_t headerSize;
  if (mpeg2) {
    const size_t e = position;
    if (e + kExtensionSize > n) return S_FALSE;
    if (data[e + 4] & 0x08) {
      profile = 2;
      level = 2;
    } else {
      profile = Mpeg2Profile(data[e + 4] & 7);
      level = Mpeg2Level(data[e + 5] >> 4);
    }
    // The extension holds the high bits: two each for width and height, above their 12, and twelve
    // for the bit rate, above its 18.
    width += (((data[e + 5] & 1u) << 1) | (data[e + 6] >> 7)) * 4096u;
    height += ((data[e + 6] >> 5) & 3u) * 4096u;
    bitRate += (((data[e + 6] & 0x1Fu) << 7) | (data[e + 7] >> 1)) << 18;
    const int64_t rateN = (data[e + 9] >> 5) & 3;
    const int64_t rateD = data[e + 9] & 0x1F;
    // The rate is multiplied by (rateN + 1) / (rateD + 1), so the duration takes the inverse:
    // 900000 ticks with rateN 1 and rateD 0 become 450000.
    ticks = ticks * (rateD + 1) / (rateN + 1);
    switch (aspectCode) {
      case 2: aspectX = 4, aspectY = 3; break;
      case 3: aspectX = 16, aspectY = 9; break;
      case 4: aspectX = 221, aspectY = 100; break;
      default: aspectX = width, aspectY = height; break;
    }
    headerSize = e + kExtensionSize;
  } else {
    // Here the code describes one pixel, not the picture. 352x288 with code 8 gives 352 / 0.9157,
    // rounded to 384, and 384:288 reduces to 4:3.
    aspectX = static_cast<DWORD>(static_cast<float>(width) / PelAspect(aspectCode) + 0.5f);
    aspectY = height;
    headerSize = end > n - 4 ? end : position;
  }
  ReduceRatio(aspectX, aspectY);

  // Each S_FALSE return lies above this line, so a skipped track leaves the type as it was.
  SetCompressedVideo(type);
  const Bytes header = data.first(headerSize);
  const size_t base = mpeg2 ? kMpeg2HeaderBytes : kMpeg1HeaderBytes;
  ULONG size;
  if (!BlockSize(base, header.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block + base, header.data(), header.size());

  const RECT picture = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  // 27 ticks are one microsecond, or ten units of 100 ns: 1080000 ticks become 400000.
  const REFERENCE_TIME frameTime = ticks * 10 / 27;
  BITMAPINFOHEADER* bmi;
  if (mpeg2) {
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    VIDEOINFOHEADER2& hdr = info->hdr;
    hdr.rcSource = hdr.rcTarget = picture;
    hdr.dwBitRate = bitRate * 400;
    hdr.AvgTimePerFrame = frameTime;
    hdr.dwPictAspectRatioX = aspectX;
    hdr.dwPictAspectRatioY = aspectY;
    bmi = &hdr.bmiHeader;
    bmi->biPlanes = 1;
    info->dwProfile = profile;
    info->dwLevel = level;
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    type.SetFormatType(&FORMAT_MPEG2Video);
  } else {
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(block);
    VIDEOINFOHEADER& hdr = info->hdr;
    hdr.rcSource = hdr.rcTarget = picture;
    hdr.dwBitRate = bitRate * 400;
    hdr.AvgTimePerFrame = frameTime;
    bmi = &hdr.bmiHeader;
    bmi->biPlanes = 1;
    // The two values matter as a ratio, which carries the pixel shape: 352x288 at 4:3 gives 1056
    // to 1152, close to the 0.9157 of the table.
    bmi->biXPelsPerMeter = static_cast<LONG>(aspectY * width);
    bmi->biYPelsPerMeter = static_cast<LONG>(aspectX * height);
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    type.subtype = MEDIASUBTYPE_MPEG1Payload;
    type.SetFormatType(&FORMAT_MPEGVideo);
  }
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = static_cast<LONG>(width);
  bmi->biHeight = static_cast<LONG>(height);
  bufferSize = VideoBufferSize(bmi->biWidth, bmi->biHeight);
  return S_OK;
}

}  // namespace mediatypes
