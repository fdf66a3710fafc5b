#include "mkv/mediatypes/videoinfo_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mkv/mediatypes/format_layout.h"

namespace {

using mediatypes::kMpeg2HeaderBytes;
using mediatypes::kVih2Size;
using mediatypes::kVihSize;

constexpr size_t kVih2HeaderOffset = offsetof(VIDEOINFOHEADER2, bmiHeader);     // 72
// rcSource, rcTarget, dwBitRate, dwBitErrorRate and AvgTimePerFrame: the same in both headers.
constexpr size_t kCommonPrefix = offsetof(VIDEOINFOHEADER, bmiHeader);            // 48

// How many bytes behind the bitmap header belong to it: colour masks, a palette or an
// extended header, as its fields announce them.
size_t AnnouncedExtraBytes(const BITMAPINFOHEADER& header) {
  if (header.biBitCount > 8) {
    if (header.biCompression == BI_BITFIELDS) return 3 * sizeof(DWORD);
    return header.biSize > sizeof(BITMAPINFOHEADER) ? header.biSize - sizeof(BITMAPINFOHEADER) : 0;
  }
  size_t colours = header.biClrUsed;
  if (colours == 0 || colours > 256) colours = size_t{1} << header.biBitCount;
  return 4 * colours;
}

// Writes the VIDEOINFOHEADER at the start of `target` (a zeroed block of targetSize bytes) from
// the VIDEOINFOHEADER2 at the start of `source`; with `withExtra`, the bytes that follow the
// bitmap header, as far as both blocks hold them.
void WriteHeader(const BYTE* source, size_t sourceSize, BYTE* target, size_t targetSize, bool withExtra) {
  std::memcpy(target, source, kCommonPrefix);
  std::memcpy(target + kCommonPrefix, source + kVih2HeaderOffset, sizeof(BITMAPINFOHEADER));
  if (!withExtra) return;
  BITMAPINFOHEADER header;
  std::memcpy(&header, source + kVih2HeaderOffset, sizeof header);
  size_t extra = AnnouncedExtraBytes(header);
  extra = std::min({extra, sourceSize - kVih2Size, targetSize - kVihSize});
  if (extra != 0) std::memcpy(target + kVihSize, source + kVih2Size, extra);
}

}  // namespace

HRESULT ConvertToVideoInfo(const AM_MEDIA_TYPE* source, CMediaType* target) {
  if (source->formattype == FORMAT_VideoInfo) {
    *target = *source;
    return S_OK;
  }
  if (source->formattype == FORMAT_VideoInfoLayout) {
    *target = *source;
    target->SetFormatType(&FORMAT_VideoInfo);
    return S_OK;
  }

  const bool fromVih2 = source->formattype == FORMAT_VideoInfo2;
  const bool fromMpeg2 = source->formattype == FORMAT_MPEG2Video;
  if (!fromVih2 && !fromMpeg2) return E_INVALIDARG;
  if (!source->pbFormat) return E_POINTER;
  const size_t sourceSize = source->cbFormat;
  if (sourceSize < (fromVih2 ? kVih2Size : kMpeg2HeaderBytes)) return E_INVALIDARG;

  // Built in a value of its own, so the source may be the target itself.
  CMediaType converted(*source);
  if (converted.cbFormat != source->cbFormat) return E_OUTOFMEMORY;
  const size_t tail = fromVih2 ? 0 : sourceSize - kMpeg2HeaderBytes;
  const size_t targetSize = fromVih2 ? sourceSize - (kVih2Size - kVihSize) : kVihSize + tail;
  BYTE* block = converted.AllocZeroedFormat(static_cast<ULONG>(targetSize));
  if (!block || converted.cbFormat != targetSize) return E_OUTOFMEMORY;

  WriteHeader(source->pbFormat, sourceSize, block, targetSize, fromVih2);
  if (tail != 0) {
    // Everything from the sequence header on follows the bitmap header, which covers it.
    std::memcpy(block + kVihSize, source->pbFormat + kMpeg2HeaderBytes, tail);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    vih->bmiHeader.biSize += static_cast<DWORD>(tail);
  }
  converted.SetFormatType(&FORMAT_VideoInfo);
  target->Swap(converted);
  return S_OK;
}
