/*
 * Reads what a media source offers into plain structures and puts it into words. DescribeSource
 * takes the characteristics and a presentation descriptor from the source; DescribePresentation
 * then walks the descriptor's streams and fills one StreamDescription for each from the stream's
 * attributes and media type. Optional properties that a stream lacks are left unset and do not
 * count as failures, while a missing descriptor, identifier or media type ends the whole
 * description. The wording methods rely on this and mention only what is set.
 */
#include "media_description.h"

#include <cstdio>
#include <vector>

#include "platform/com_ptr.h"
#include "type_names.h"

namespace mkvtool {
namespace {

using platform::ComPtr;

// Gives an empty string for an attribute that is missing, empty, longer than 4096 characters or
// not convertible, so callers need not tell these cases apart.
std::string ReadString(IMFAttributes* attributes, REFGUID key) {
  UINT32 length = 0;
  if (FAILED(attributes->GetStringLength(key, &length)) || length == 0 || length > 4096) return {};
  // The reported length leaves out the terminating zero, but GetString writes it, hence the extra
  // element.
  std::vector<WCHAR> wide(length + 1);
  if (FAILED(attributes->GetString(key, wide.data(), length + 1, &length))) return {};
  // The explicit length keeps the terminator out of the count, so the string gets exactly the
  // text's bytes.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  return text;
}

std::optional<UINT32> ReadUInt32(IMFAttributes* attributes, REFGUID key) {
  UINT32 value = 0;
  if (SUCCEEDED(attributes->GetUINT32(key, &value))) return value;
  return std::nullopt;
}

// A Vorbis type keeps its format block (channels, rate and bits, then the header sizes, each a
// 32-bit value) as MF_MT_USER_DATA.
void ReadVorbisRecord(IMFMediaType* type, StreamDescription& stream) {
  // Only the two Vorbis format blocks have the layout read below; any other type leaves the stream
  // unchanged.
  GUID format = GUID_NULL;
  if (FAILED(type->GetGUID(MF_MT_AM_FORMAT_TYPE, &format)) ||
      !(IsEqualGUID(format, FORMAT_VorbisFormat2) || IsEqualGUID(format, FORMAT_VorbisFormat)))
    return;
  UINT32 size = 0;
  // Three 32-bit fields take 12 bytes, the least that can be read; the upper limit of 16 MiB
  // bounds the allocation.
  if (FAILED(type->GetBlobSize(MF_MT_USER_DATA, &size)) || size < 12 || size > (1u << 24)) return;
  std::vector<UINT8> block(size);
  if (FAILED(type->GetBlob(MF_MT_USER_DATA, block.data(), size, &size)) || size < 12) return;
  auto field = [&](int i) {
    // The fields are little-endian: bytes 80 BB 00 00 give 0x0000BB80, or 48000. The top byte is
    // widened to unsigned before the shift, as it could otherwise reach the sign bit of an int.
    return static_cast<UINT32>(block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
                               static_cast<UINT32>(block[4 * i + 3]) << 24);
  };
  stream.channels = field(0);
  stream.sampleRate = field(1);
  if (field(2)) stream.bitsPerSample = field(2);
}

HRESULT DescribeStream(IMFPresentationDescriptor* pd, DWORD index, StreamDescription& stream) {
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> sd;
  HRESULT hr = pd->GetStreamDescriptorByIndex(index, &selected, &sd);
  if (FAILED(hr)) return hr;
  stream.index = index;
  stream.selected = selected != FALSE;
  if (FAILED(hr = sd->GetStreamIdentifier(&stream.track))) return hr;
  stream.language = ReadString(sd.Get(), MF_SD_LANGUAGE);
  stream.name = ReadString(sd.Get(), MF_SD_STREAM_NAME);
  stream.trackDefault = MFGetAttributeUINT32(sd.Get(), MKV_SD_TRACK_DEFAULT, FALSE) != 0;
  stream.trackForced = MFGetAttributeUINT32(sd.Get(), MKV_SD_TRACK_FORCED, FALSE) != 0;

  ComPtr<IMFMediaTypeHandler> handler;
  if (FAILED(hr = sd->GetMediaTypeHandler(&handler))) return hr;
  handler->GetMediaTypeCount(&stream.mediaTypeCount);
  ComPtr<IMFMediaType> type;
  // A handler may have no current type yet, in which case its first type stands in. Only when both
  // calls fail is the second one's error returned.
  if (FAILED(handler->GetCurrentMediaType(&type)) && FAILED(hr = handler->GetMediaTypeByIndex(0, &type))) return hr;
  type->GetGUID(MF_MT_MAJOR_TYPE, &stream.majorType);
  type->GetGUID(MF_MT_SUBTYPE, &stream.subtype);
  stream.codec = CodecName(stream.subtype);
  UINT32 a = 0, b = 0;
  if (SUCCEEDED(MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &a, &b))) {
    stream.width = a;
    stream.height = b;
  }
  // A zero denominator is treated as no frame rate, which also keeps the division in FormatInWords
  // defined.
  if (SUCCEEDED(MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &a, &b)) && b != 0) {
    stream.frameRateNumerator = a;
    stream.frameRateDenominator = b;
  }
  stream.channels = ReadUInt32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS);
  stream.sampleRate = ReadUInt32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND);
  stream.bitsPerSample = ReadUInt32(type.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE);
  // The channel count being absent is the sign that the usual audio attributes are not there;
  // video streams come here too and are turned away by the format check.
  if (!stream.channels) ReadVorbisRecord(type.Get(), stream);
  return S_OK;
}

}  // namespace

std::string StreamDescription::FormatInWords() const {
  std::string words = codec;
  char part[64];
  if (width && height) {
    std::snprintf(part, sizeof part, ", %ux%u", *width, *height);
    words += part;
  }
  if (frameRateNumerator && frameRateDenominator) {
    // Three significant digits are printed, so 30000/1001 reads as 30 fps and 25/1 as 25 fps.
    std::snprintf(part, sizeof part, ", %.3g fps", static_cast<double>(*frameRateNumerator) / *frameRateDenominator);
    words += part;
  }
  if (channels) {
    std::snprintf(part, sizeof part, ", %u channel%s", *channels, *channels == 1 ? "" : "s");
    words += part;
  }
  if (sampleRate) {
    std::snprintf(part, sizeof part, ", %u Hz", *sampleRate);
    words += part;
  }
  // A bit depth of 0 is skipped as carrying no information.
  if (bitsPerSample && *bitsPerSample) {
    std::snprintf(part, sizeof part, ", %u bits", *bitsPerSample);
    words += part;
  }
  if (!language.empty()) words += ", " + language;
  if (!name.empty()) words += ", \"" + name + "\"";
  return words;
}

// Characteristics of 6 have bits 2 and 4 set and give "can seek, can pause"; bits outside the
// table are ignored.
std::string MediaDescription::CharacteristicsInWords() const {
  static const struct {
    DWORD bit;
    const char* word;
  } kBits[] = {{1, "live"}, {2, "can seek"}, {4, "can pause"}, {8, "slow seek"}};
  std::string words;
  for (const auto& b : kBits)
    if (characteristics & b.bit) words += (words.empty() ? "" : ", ") + std::string(b.word);
  return words.empty() ? "none" : words;
}

HRESULT DescribePresentation(IMFPresentationDescriptor* pd, MediaDescription& description) {
  UINT64 duration = 0;
  // A source without a known duration is still described; the field just keeps its earlier value.
  if (SUCCEEDED(pd->GetUINT64(MF_PD_DURATION, &duration))) description.duration = duration;
  DWORD count = 0;
  HRESULT hr = pd->GetStreamDescriptorCount(&count);
  if (FAILED(hr)) return hr;
  // Replaces entries from an earlier description, so a structure can be filled again without old
  // streams remaining.
  description.streams.assign(count, {});
  for (DWORD i = 0; i < count; ++i)
    if (FAILED(hr = DescribeStream(pd, i, description.streams[i]))) return hr;
  return S_OK;
}

HRESULT DescribeSource(IMFMediaSource* source, MediaDescription& description) {
  HRESULT hr = source->GetCharacteristics(&description.characteristics);
  if (FAILED(hr)) return hr;
  ComPtr<IMFPresentationDescriptor> pd;
  if (FAILED(hr = source->CreatePresentationDescriptor(&pd))) return hr;
  return DescribePresentation(pd.Get(), description);
}

}  // namespace mkvtool
