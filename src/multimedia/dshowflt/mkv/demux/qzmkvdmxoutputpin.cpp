// The output's life, its media types and the seeking queries it forwards to the core.
#include "mkv/demux/qzmkvdmxoutputpin.h"

#include <cstring>
#include <new>

#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/mediatypes/videoinfo_convert.h"

namespace {

// Each byte is promoted to int before the shift, so the high byte isn't lost: 01 02 gives 258.
uint16_t ReadBigEndian16(const BYTE* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

template <class T>
T ReadLittleEndian(const BYTE* p) {
  // Copying through memcpy lets p have any alignment inside a format block. The bytes are taken in
  // the host's order, which is little-endian on Windows.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The codec data of a VIDEOINFOHEADER block with an H.264 subtype holds parameter sets behind
// 2-byte big-endian lengths; decoders of the plain form want them behind 00 00 01 start codes.
// Data that is not such a run of units is left as it is.
HRESULT RewriteParameterSetsToStartCodes(CMediaType& type) {
  constexpr size_t kHeaderEnd = sizeof(VIDEOINFOHEADER);  // the codec data follows bmiHeader
  if (type.cbFormat < kHeaderEnd || !type.pbFormat) return S_OK;
  auto* header = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  if (header->bmiHeader.biSize <= sizeof(BITMAPINFOHEADER)) return S_OK;
  const size_t dataSize = header->bmiHeader.biSize - sizeof(BITMAPINFOHEADER);
  if (dataSize > type.cbFormat - kHeaderEnd) return S_OK;  // the header claims more than the block holds

  // The first pass only checks and counts, so data that turns out not to be a clean run is
  // returned before anything has changed. The lengths must use up dataSize exactly; a zero length
  // is accepted, since p still advances by 2.
  size_t units = 0;
  for (size_t p = 0; p < dataSize;) {
    if (dataSize - p < 2) return S_OK;
    const size_t length = ReadBigEndian16(type.pbFormat + kHeaderEnd + p);
    if (length + 2 > dataSize - p) return S_OK;
    p += 2 + length;
    ++units;
  }
  if (units == 0) return S_OK;

  // A 3-byte start code replaces a 2-byte length, so the block grows by one byte per unit. The old
  // size is kept because the reallocation changes cbFormat, and header must not be used after it
  // because the block may have moved.
  const ULONG oldSize = type.cbFormat;
  BYTE* block = type.ReallocFormatBuffer(oldSize + static_cast<ULONG>(units));
  if (!block || type.cbFormat != oldSize + units) return E_OUTOFMEMORY;
  // Work from the back: every unit moves forward by the number of units in front of it plus one.
  // Bytes behind the codec data (slack of the block) move with it.
  BYTE* data = block + kHeaderEnd;
  std::memmove(data + dataSize + units, data + dataSize, oldSize - kHeaderEnd - dataSize);
  // Unit starts can only be found by walking forward through the lengths, while the rewrite runs
  // backward, so they are collected first. Up to 256 units fit on the stack.
  size_t positions[256];
  size_t* offsets = units <= 256 ? positions : new (std::nothrow) size_t[units];
  if (!offsets) return E_OUTOFMEMORY;
  size_t n = 0;
  for (size_t p = 0; p < dataSize; p += 2 + ReadBigEndian16(data + p)) offsets[n++] = p;
  // With payloads of 3 and 2 bytes the units start at 0 and 5. The second payload moves from 7 to
  // 9 and its start code fills 6 to 8; then the first moves from 2 to 3 behind a start code at 0
  // to 2. Going forward, the first unit's last byte would land on 5 and destroy the second length
  // before it was read.
  for (size_t i = units; i-- > 0;) {
    const size_t from = offsets[i];
    const size_t length = ReadBigEndian16(data + from);
    std::memmove(data + from + i + 3, data + from + 2, length);
    data[from + i] = 0;
    data[from + i + 1] = 0;
    data[from + i + 2] = 1;
  }
  if (offsets != positions) delete[] offsets;
  // biSize counts the codec data along with the header, so it has to grow with the block.
  reinterpret_cast<VIDEOINFOHEADER*>(block)->bmiHeader.biSize += static_cast<DWORD>(units);
  return S_OK;
}

// The short Vorbis record (FORMAT_VorbisFormat) that stands beside the header-packet record.
HRESULT BuildVorbisAlternative(const CMediaType& vorbis2, CMediaType* mt) {
  mt->FreeMediaType();
  mt->InitMediaType();
  mt->majortype = MEDIATYPE_Audio;
  mt->subtype = MEDIASUBTYPE_Vorbis;
  mt->formattype = FORMAT_VorbisFormat;
  BYTE* block = mt->AllocZeroedFormat(24);
  if (!block) return E_OUTOFMEMORY;
  // With a shorter source block the type still succeeds, and its format stays all zero.
  if (vorbis2.cbFormat >= 12 && vorbis2.pbFormat) {
    const BYTE* from = vorbis2.pbFormat;
    const uint32_t channels = ReadLittleEndian<uint32_t>(from);
    const uint32_t samplesPerSec = ReadLittleEndian<uint32_t>(from + 4);
    const uint32_t bitRate = ReadLittleEndian<uint32_t>(from + 8) * samplesPerSec;
    const uint16_t channels16 = static_cast<uint16_t>(channels);
    std::memcpy(block, &channels16, 2);
    std::memcpy(block + 4, &samplesPerSec, 4);
    // The same product goes into all three rate fields: 16 and 48000 give 768000. The last four
    // bytes of the block stay zero.
    for (int offset : {8, 12, 16}) std::memcpy(block + offset, &bitRate, 4);
  }
  return S_OK;
}

}  // namespace

CQzMkvDmxOutputPin::CQzMkvDmxOutputPin(CQzMkvDmxCore* owningCore, CMkvTrackEntry* trackEntry, int outputKind)
    : core(owningCore), track(trackEntry), createBuffer(MFCreateMemoryBuffer), kind(outputKind) {}

CQzMkvDmxOutputPin::~CQzMkvDmxOutputPin() = default;

LONG CQzMkvDmxOutputPin::Release() {
  // The count is kept in a local because no member may be read once the object has deleted itself.
  const LONG remaining = InterlockedDecrement(&refCount);
  if (remaining == 0) delete this;
  return remaining;
}

DWORD CQzMkvDmxOutputPin::TrackNumber() const {
  return track ? static_cast<DWORD>(track->TrackNumber.value) : kNoTrackNumber;
}

// The comparison is with connectedType, not with the offered mediaType. S_FALSE is a success code,
// so callers must test for S_OK rather than use SUCCEEDED.
HRESULT CQzMkvDmxOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != connectedType.majortype) return S_FALSE;
  if (mt->subtype != connectedType.subtype)
    return mt->subtype == MEDIASUBTYPE_Vorbis && connectedType.subtype == MEDIASUBTYPE_Vorbis2 ? S_OK : S_FALSE;
  // The subtypes are equal from here on. FORMAT_VideoInfo pairs with either extended format in
  // both directions, but the two extended formats don't stand in for each other. The Vorbis case
  // above works one way only and never compares format types.
  if (mt->formattype == connectedType.formattype) return S_OK;
  auto isExtendedVideo = [](const GUID& f) { return f == FORMAT_VideoInfo2 || f == FORMAT_MPEG2Video; };
  if (mt->formattype == FORMAT_VideoInfo && isExtendedVideo(connectedType.formattype)) return S_OK;
  if (connectedType.formattype == FORMAT_VideoInfo && isExtendedVideo(mt->formattype)) return S_OK;
  return S_FALSE;
}

HRESULT CQzMkvDmxOutputPin::GetMediaType(int index, CMediaType* mt) {
  if (index < 0 || !mt) return E_INVALIDARG;
  if (index == 0) {
    *mt = mediaType;
    return S_OK;
  }
  if (index != 1) return MF_E_NO_MORE_TYPES;
  if (mediaType.subtype == MEDIASUBTYPE_Vorbis2) return BuildVorbisAlternative(mediaType, mt);
  if (mediaType.formattype == FORMAT_VideoInfo2 || mediaType.formattype == FORMAT_MPEG2Video) {
    const HRESULT hr = ConvertToVideoInfo(&mediaType, mt);
    if (FAILED(hr)) return hr;  // not a half-converted type offered as the alternative
    // The rewrite reads the block as a VIDEOINFOHEADER, so it can only follow the conversion, and
    // the format type is tested again on the converted result. The type at index 0 keeps its
    // length-prefixed form.
    if (mt->subtype == FourccGuid(FourccFromText("AVC1")) && mt->formattype == FORMAT_VideoInfo)
      return RewriteParameterSetsToStartCodes(*mt);
    return S_OK;
  }
  return MF_E_NO_MORE_TYPES;
}

// These queries go to the core unchanged, so an output keeps no position, rate or time format for
// them. The core pointer isn't tested, so the core must be alive whenever one is called.
HRESULT CQzMkvDmxOutputPin::GetCapabilities(DWORD* caps) { return core->GetCapabilities(caps); }
HRESULT CQzMkvDmxOutputPin::CheckCapabilities(DWORD* caps) { return core->CheckCapabilities(caps); }
HRESULT CQzMkvDmxOutputPin::IsFormatSupported(const GUID* format) { return core->IsFormatSupported(format); }
HRESULT CQzMkvDmxOutputPin::QueryPreferredFormat(GUID* format) { return core->QueryPreferredFormat(format); }
HRESULT CQzMkvDmxOutputPin::GetTimeFormat(GUID* format) { return core->GetTimeFormat(format); }
HRESULT CQzMkvDmxOutputPin::IsUsingTimeFormat(const GUID* format) { return core->IsUsingTimeFormat(format); }
HRESULT CQzMkvDmxOutputPin::SetTimeFormat(const GUID* format) { return core->SetTimeFormat(format); }
HRESULT CQzMkvDmxOutputPin::GetDuration(LONGLONG* value) { return core->GetDuration(value); }
HRESULT CQzMkvDmxOutputPin::GetStopPosition(LONGLONG* value) { return core->GetStopPosition(value); }
HRESULT CQzMkvDmxOutputPin::GetCurrentPosition(LONGLONG* value) { return core->GetCurrentPosition(value); }
HRESULT CQzMkvDmxOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat) {
  return core->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
}
HRESULT CQzMkvDmxOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return core->GetAvailable(earliest, latest);
}
HRESULT CQzMkvDmxOutputPin::SetRate(double newRate) { return core->SetRate(newRate); }
HRESULT CQzMkvDmxOutputPin::GetRate(double* value) { return core->GetRate(value); }
HRESULT CQzMkvDmxOutputPin::GetPreroll(LONGLONG* preroll) { return core->GetPreroll(preroll); }
