/*
 * Turns a video track's codec identifier, private data and picture settings into a DirectShow
 * media type and the capacity of its output buffers. BuildVideoMediaType matches the identifier to
 * one builder. The builders defined here check the total block size, allocate a zeroed format
 * block, fill its header and place the private data at the offset the format requires, then derive
 * the buffer size from the width and height in the finished header. Fields they don't write stay
 * zero only because the block was zeroed first. The helpers in namespace mediatypes are shared
 * with the codec builders declared in video_builders.h.
 */
#include "mkv/mediatypes/video_mediatypes.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "mkv/mediatypes/video_builders.h"

namespace mediatypes {

void SetCompressedVideo(CMediaType& type) {
  type.majortype = MEDIATYPE_Video;
  type.bFixedSizeSamples = FALSE;
  type.bTemporalCompression = TRUE;
  type.lSampleSize = 1;
}

// The result counts units of 100 ns: 25 frames per second gives 10000000 / 25 = 400000. A NaN rate
// fails the comparison with 0, as a zero or negative one does, and falls through to
// DefaultDuration.
REFERENCE_TIME FrameTime(const CMkvTrackEntry& track) {
  const double rate = track.Video.FrameRate.value;
  if (rate > 0.0) {
    // A rate so small that the frame time does not fit 64 bits is no frame rate at all.
    const double frameTime = 10000000.0 / rate;
    // 9.2e18 lies just below 2^63, so the cast is defined for each value that passes. A rate of
    // 1e-12 would give 1e19 and returns 0 here, without trying DefaultDuration.
    return frameTime < 9.2e18 ? static_cast<REFERENCE_TIME>(frameTime) : 0;
  }
  // DefaultDuration is in nanoseconds, so 40000000 becomes 400000, the same as a rate of 25. An
  // unset duration of 0 stays 0.
  return static_cast<REFERENCE_TIME>(track.DefaultDuration.value) / 100;
}

void PictureAspect(const CMkvTrackEntry& track, DWORD& x, DWORD& y) {
  const CMkvVideo& video = track.Video;
  // Width and height are switched together, so a display width is never paired with a pixel
  // height: 720x576 pixels with only a display width of 1024 stays 720:576.
  const bool display = video.DisplayWidth.value != 0 && video.DisplayHeight.value != 0;
  x = static_cast<DWORD>(display ? video.DisplayWidth.value : video.PixelWidth.value);
  y = static_cast<DWORD>(display ? video.DisplayHeight.value : video.PixelHeight.value);
}

bool BlockSize(size_t base, size_t extra, ULONG& size) {
  // Subtracting on the limit's side keeps the test itself from wrapping; base must not exceed the
  // 32-bit maximum. With a base of 88 the largest accepted extra is 4294967207. On failure size is
  // left unset, so callers must not read it.
  if (extra > std::numeric_limits<ULONG>::max() - base) return false;
  size = static_cast<ULONG>(base + extra);
  return true;
}

}  // namespace mediatypes

namespace {

using namespace mediatypes;


// Decides between VIDEOINFOHEADER2, which has aspect ratio fields, and the smaller
// VIDEOINFOHEADER, which has none.
bool HasDisplaySize(const CMkvTrackEntry& track) {
  return track.Video.DisplayWidth.value != 0 && track.Video.DisplayHeight.value != 0;
}

// Writes six fields and leaves the others, biSizeImage among them, at the zeros of the fresh
// block. biSize covers the fixed 40 bytes only; a caller whose header must span extra data adds to
// it afterwards.
void FillBitmapHeader(BITMAPINFOHEADER& header, const CMkvTrackEntry& track, DWORD compression, WORD planes,
                      WORD bitCount) {
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(track.Video.PixelWidth.value);
  header.biHeight = static_cast<LONG>(track.Video.PixelHeight.value);
  header.biPlanes = planes;
  header.biBitCount = bitCount;
  header.biCompression = compression;
}

// The subtype of uncompressed data by its bit count (biCompression 0 or 3).
GUID RgbSubtype(WORD bitCount) {
  switch (bitCount) {
    case 1: return MEDIASUBTYPE_RGB1;
    case 4: return MEDIASUBTYPE_RGB4;
    case 8: return MEDIASUBTYPE_RGB8;
    case 16: return MEDIASUBTYPE_RGB565;
    case 24: return MEDIASUBTYPE_RGB24;
    case 32: return MEDIASUBTYPE_ARGB32;
    // Any other bit count still yields a usable block; BuildVfwType then succeeds with a null
    // subtype.
    default: return GUID_NULL;
  }
}

// "V_MS/VFW/FOURCC": the codec private data is a BITMAPINFOHEADER with its extra data.
HRESULT BuildVfwType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes data = track.CodecPrivate.span();
  if (data.size() < sizeof(BITMAPINFOHEADER)) return S_FALSE;  // no complete header to read
  type.majortype = MEDIATYPE_Video;  // the initial sample flags stay

  const bool extended = HasDisplaySize(track);
  // The private data brings its own bitmap header, so it is copied over that member rather than
  // behind the structure. The member starts at byte 48, or 72 in the extended form: a bare 40-byte
  // header gives a block of 88 or 112 bytes.
  const size_t headerOffset = extended ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);
  ULONG size;
  if (!BlockSize(headerOffset, data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block + headerOffset, data.data(), data.size());

  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
  const BITMAPINFOHEADER& header = extended ? vih2->bmiHeader : vih->bmiHeader;
  // These fields exist only in the extended layout. In the short one the same bytes, 56 to 63,
  // belong to the bitmap header just copied, starting with its biHeight.
  if (extended) {
    vih2->dwPictAspectRatioX = static_cast<DWORD>(track.Video.DisplayWidth.value);
    vih2->dwPictAspectRatioY = static_cast<DWORD>(track.Video.DisplayHeight.value);
  }
  vih->AvgTimePerFrame = FrameTime(track);  // at the same offset in both headers
  type.SetFormatType(extended ? &FORMAT_VideoInfo2 : &FORMAT_VideoInfo);
  // These two values say how pixels are stored and name no codec, so the bit count picks the
  // subtype. Any other value is itself the four-character code.
  const bool uncompressed = header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS;
  type.subtype = uncompressed ? RgbSubtype(header.biBitCount) : FourccGuid(header.biCompression);
  // The size comes from the header in the private data, not from the track's pixel size.
  bufferSize = VideoBufferSize(header.biWidth, header.biHeight);
  return S_OK;
}

// Prefix "V_REAL/RV": RV10 to RV40, the codec private data behind the header.
HRESULT BuildRealVideoType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes data = track.CodecPrivate.span();
  const char* id = track.CodecID.text();
  // "RV", the identifier's tenth character, "0" (the identifier is at least 9 characters and
  // zero-terminated, so its tenth character may be the terminator but is always there).
  const DWORD code = MAKEFOURCC('R', 'V', id[9], '0');
  SetCompressedVideo(type);
  // For "V_REAL/RV40" the character at index 9 is '4', which gives the code RV40.
  type.subtype = FourccGuid(code);

  const bool extended = HasDisplaySize(track);
  const size_t headerSize = extended ? kVih2Size : kVihSize;
  ULONG size;
  if (!BlockSize(headerSize, data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  if (!data.empty()) std::memcpy(block + headerSize, data.data(), data.size());

  BITMAPINFOHEADER* header;
  if (extended) {
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    vih2->dwPictAspectRatioX = static_cast<DWORD>(track.Video.DisplayWidth.value);
    vih2->dwPictAspectRatioY = static_cast<DWORD>(track.Video.DisplayHeight.value);
    vih2->AvgTimePerFrame = FrameTime(track);
    header = &vih2->bmiHeader;
  } else {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
    vih->AvgTimePerFrame = FrameTime(track);
    header = &vih->bmiHeader;
  }
  // biSize stays 40 although private data follows, so its length shows only in the size of the
  // block.
  FillBitmapHeader(*header, track, code, 0, 0);
  type.SetFormatType(extended ? &FORMAT_VideoInfo2 : &FORMAT_VideoInfo);
  bufferSize = VideoBufferSize(header->biWidth, header->biHeight);
  return S_OK;
}

// "V_SNOW" and "V_MPEG4/ISO/ASP": an MPEG2VIDEOINFO whose sequence header is the codec private
// data. `blockBase` is the size of the block without that data (SNOW counts the platform's
// whole structure, 136 bytes; ASP the fields only, 132).
HRESULT BuildMpeg2InfoType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize, DWORD code,
                           size_t blockBase) {
  const Bytes data = track.CodecPrivate.span();
  SetCompressedVideo(type);
  type.subtype = FourccGuid(code);
  ULONG size;
  // The data is always copied to offset 132, so blockBase must be at least that. With 10 bytes of
  // data, SNOW gets 146 bytes, the last 4 of them zero, and the others get 142.
  if (!BlockSize(blockBase, data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  FillBitmapHeader(info->hdr.bmiHeader, track, code, 1, 24);
  info->hdr.AvgTimePerFrame = FrameTime(track);
  PictureAspect(track, info->hdr.dwPictAspectRatioX, info->hdr.dwPictAspectRatioY);
  info->cbSequenceHeader = static_cast<DWORD>(data.size());
  if (!data.empty()) std::memcpy(block + kMpeg2HeaderBytes, data.data(), data.size());
  type.SetFormatType(&FORMAT_MPEG2Video);
  bufferSize = VideoBufferSize(info->hdr.bmiHeader.biWidth, info->hdr.bmiHeader.biHeight);
  return S_OK;
}

// "V_MPEGH/ISO/HEVC": a VIDEOINFOHEADER2 whose bitmap header covers the codec private data.
HRESULT BuildHevcType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const Bytes data = track.CodecPrivate.span();
  const DWORD code = FourccFromText("hev1");
  SetCompressedVideo(type);
  type.subtype = FourccGuid(code);
  ULONG size;
  if (!BlockSize(kVih2Size, data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
  FillBitmapHeader(vih2->bmiHeader, track, code, 1, 24);
  // Has to follow FillBitmapHeader, which assigns biSize. With 100 bytes of data biSize becomes
  // 140 and the block 212 bytes. The sum cannot overflow, since BlockSize already accepted the
  // same length on top of 112.
  vih2->bmiHeader.biSize += static_cast<DWORD>(data.size());
  vih2->AvgTimePerFrame = FrameTime(track);
  // This block is a VIDEOINFOHEADER2 even without a display size, hence the fallback to the pixel
  // size.
  PictureAspect(track, vih2->dwPictAspectRatioX, vih2->dwPictAspectRatioY);
  if (!data.empty()) std::memcpy(block + kVih2Size, data.data(), data.size());
  type.SetFormatType(&FORMAT_VideoInfo2);
  bufferSize = VideoBufferSize(vih2->bmiHeader.biWidth, vih2->bmiHeader.biHeight);
  return S_OK;
}

// "V_VP8", "V_VP9", "V_AV1" and "V_MJPEG": a VIDEOINFOHEADER with the codec private data behind it.
HRESULT BuildVpxType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize, DWORD code) {
  const Bytes data = track.CodecPrivate.span();
  SetCompressedVideo(type);
  type.subtype = FourccGuid(code);
  ULONG size;
  if (!BlockSize(kVihSize, data.size(), size)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(size);
  if (!block) return E_OUTOFMEMORY;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  // The short header has no aspect ratio fields, so a display size in the track has no effect for
  // these codecs.
  FillBitmapHeader(vih->bmiHeader, track, code, 0, 0);
  vih->AvgTimePerFrame = FrameTime(track);
  if (!data.empty()) std::memcpy(block + kVihSize, data.data(), data.size());
  type.SetFormatType(&FORMAT_VideoInfo);
  bufferSize = VideoBufferSize(vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
  return S_OK;
}

}  // namespace

// An unknown identifier returns S_FALSE with type and bufferSize untouched. After E_OUTOFMEMORY
// from a builder, type may already carry its major type and subtype.
HRESULT BuildVideoMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const CMkvByteArray& id = track.CodecID;
  if (id.TextEquals("V_MS/VFW/FOURCC")) return BuildVfwType(track, type, bufferSize);
  // The prefix match guarantees the nine characters that BuildRealVideoType relies on when it
  // reads index 9.
  if (id.TextStartsWith("V_REAL/RV")) return BuildRealVideoType(track, type, bufferSize);
  if (id.TextEquals("V_SNOW"))
    return BuildMpeg2InfoType(track, type, bufferSize, FourccFromText("SNOW"), sizeof(MPEG2VIDEOINFO));
  if (id.TextEquals("V_VP8")) return BuildVpxType(track, type, bufferSize, FourccFromText("VP80"));
  if (id.TextEquals("V_VP9")) return BuildVpxType(track, type, bufferSize, FourccFromText("VP90"));
  if (id.TextEquals("V_MPEG1") || id.TextEquals("V_MPEG2")) return BuildMpegVideoType(track, type, bufferSize);
  if (id.TextEquals("V_THEORA")) return BuildTheoraType(track, type, bufferSize);
  if (id.TextEquals("V_MPEG4/ISO/ASP") || id.TextEquals("V_MPEG4/ISO/AP"))
    return BuildMpeg2InfoType(track, type, bufferSize, FourccFromText("MP4V"), kMpeg2HeaderBytes);
  if (id.TextEquals("V_MPEG4/ISO/SP"))
    return BuildMpeg2InfoType(track, type, bufferSize, FourccFromText("M4S2"), kMpeg2HeaderBytes);
  if (id.TextEquals("V_AV1")) return BuildVpxType(track, type, bufferSize, FourccFromText("AV01"));
  if (id.TextEquals("V_MJPEG")) return BuildVpxType(track, type, bufferSize, FourccFromText("MJPG"));
  if (id.TextEquals("V_MPEG4/ISO/AVC")) return BuildAvcType(track, type, bufferSize);
  if (id.TextEquals("V_MPEGH/ISO/HEVC")) return BuildHevcType(track, type, bufferSize);
  return S_FALSE;
}
