// "V_THEORA": the codec private data holds the three Theora header packets in Xiph lacing; the
// picture size and frame rate come from the identification header, the first packet.
#include <cstring>

#include "mkv/mediatypes/video_builders.h"
#include "mkv/mediatypes/xiph_lacing.h"

namespace mediatypes {

namespace {


// Offsets inside the identification header.
constexpr size_t kFrameWidthMbs = 10;   // FMBW, 16 bits
constexpr size_t kFrameHeightMbs = 12;  // FMBH, 16 bits
constexpr size_t kPictureWidth = 14;    // PICW, 24 bits
constexpr size_t kPictureHeight = 17;   // PICH, 24 bits
constexpr size_t kRateNumerator = 22;   // FRN, 32 bits
constexpr size_t kRateDenominator = 26; // FRD, 32 bits
constexpr size_t kFieldsEnd = 30;

}  // namespace

HRESULT BuildTheoraType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes data = track.CodecPrivate.span();
  if (data.size() < 33) return S_FALSE;
  // The identification header follows the lacing: byte 3 when both laced sizes are one byte
  // long, later when the comment header is 255 bytes or more.
  XiphPackets packets;
  if (!ReadXiphLacing(data, packets)) return S_FALSE;
  const size_t id = packets.lacingBytes;
  if (data.size() - id < kFieldsEnd) return S_FALSE;

  SetCompressedVideo(type);
  const DWORD code = FourccFromText("THEO");
  type.subtype = FourccGuid(code);
  ULONG size;
  if (!BlockSize(sizeof(MPEG2VIDEOINFO), data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  BITMAPINFOHEADER& bmi = info->hdr.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = static_cast<LONG>(16 * ReadBE16(data, id + kFrameWidthMbs));
  bmi.biHeight = static_cast<LONG>(16 * ReadBE16(data, id + kFrameHeightMbs));
  bmi.biPlanes = 1;
  bmi.biBitCount = 24;
  bmi.biCompression = code;

  const auto numerator = static_cast<int32_t>(ReadBE32(data, id + kRateNumerator));
  const auto denominator = static_cast<int32_t>(ReadBE32(data, id + kRateDenominator));
  if (numerator != 0)
    info->hdr.AvgTimePerFrame = static_cast<REFERENCE_TIME>(denominator * 10000000.0 / numerator);
  info->hdr.dwPictAspectRatioX = ReadBE24(data, id + kPictureWidth);
  info->hdr.dwPictAspectRatioY = ReadBE24(data, id + kPictureHeight);
  info->cbSequenceHeader = static_cast<DWORD>(data.size());
  std::memcpy(block + kMpeg2HeaderBytes, data.data(), data.size());
  type.SetFormatType(&FORMAT_MPEG2Video);
  bufferSize = VideoBufferSize(bmi.biWidth, bmi.biHeight);
  return S_OK;
}

}  // namespace mediatypes
