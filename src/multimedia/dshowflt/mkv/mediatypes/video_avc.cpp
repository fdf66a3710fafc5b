// "V_MPEG4/ISO/AVC": the codec private data is an AVC decoder configuration record; the media
// type carries its parameter sets as a sequence header of length-prefixed NAL units.
#include <cstring>
#include <vector>

#include "mkv/mediatypes/video_builders.h"

namespace mediatypes {

namespace {


// Appends `count` parameter sets from `position` on, each with its 16-bit length; false when
// one runs past the record.
bool TakeParameterSets(Bytes record, size_t& position, size_t count, std::vector<BYTE>& header) {
  for (size_t i = 0; i < count; ++i) {
    if (record.size() - position < 2) return false;
    const size_t length = ReadBE16(record, position);
    if (record.size() - position - 2 < length) return false;
    header.insert(header.end(), record.begin() + position, record.begin() + position + 2 + length);
    position += 2 + length;
  }
  return true;
}

}  // namespace

HRESULT BuildAvcType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes record = track.CodecPrivate.span();
  if (record.size() < 6) return S_FALSE;

  std::vector<BYTE> header;
  try {
    header.reserve(record.size());
    size_t position = 6;
    if (!TakeParameterSets(record, position, record[5] & 0x1F, header)) return S_FALSE;
    if (record.size() - position < 1) return S_FALSE;
    const size_t ppsCount = record[position++];
    if (!TakeParameterSets(record, position, ppsCount, header)) return S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  SetCompressedVideo(type);
  const DWORD code = FourccFromText("AVC1");
  type.subtype = FourccGuid(code);
  ULONG size;
  if (!BlockSize(kMpeg2HeaderBytes, header.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  BITMAPINFOHEADER& bmi = info->hdr.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = static_cast<LONG>(track.Video.PixelWidth.value);
  bmi.biHeight = static_cast<LONG>(track.Video.PixelHeight.value);
  bmi.biPlanes = 1;
  bmi.biBitCount = 24;
  bmi.biCompression = code;
  info->dwProfile = record[1];
  info->dwLevel = record[3];
  info->dwFlags = (record[4] & 3) + 1;  // the size of the NAL unit length fields
  info->cbSequenceHeader = static_cast<DWORD>(header.size());
  if (!header.empty()) std::memcpy(block + kMpeg2HeaderBytes, header.data(), header.size());
  info->hdr.AvgTimePerFrame = FrameTime(track);
  PictureAspect(track, info->hdr.dwPictAspectRatioX, info->hdr.dwPictAspectRatioY);
  type.SetFormatType(&FORMAT_MPEG2Video);
  bufferSize = VideoBufferSize(bmi.biWidth, bmi.biHeight);
  return S_OK;
}

}  // namespace mediatypes
