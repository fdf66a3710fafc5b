// `mkvsource decoders FILE` on Windows: per stream, the decoder MFTs the platform enumerates for
// the stream's major type and subtype, and whether the first one takes the stream's media type.
#include <mftransform.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "hresult_text.h"
#include "media_description.h"
#include "type_names.h"

namespace mkvtool {
namespace {

using platform::ComPtr;

// The length -1 makes the count include the terminator: "abc" measures 4, the string gets 3
// characters, and the second call's terminator falls on the string's own. A count of 0 (failure)
// or 1 (empty text) gives an empty string.
std::string Narrow(const WCHAR* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(static_cast<size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  return text;
}

// "NAME {CLSID}" of an enumerated decoder; the CLSID alone when it has no friendly name.
std::string DecoderName(IMFActivate* activate, std::string& friendly) {
  WCHAR* name = nullptr;
  UINT32 length = 0;
  friendly.clear();
  // The attribute call allocates the name, so it is freed here once copied.
  if (SUCCEEDED(activate->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length)) && name) {
    friendly = Narrow(name);
    CoTaskMemFree(name);
  }
  GUID clsid = GUID_NULL;
  const bool hasClsid = SUCCEEDED(activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid));
  if (friendly.empty() && hasClsid) {
    // Not every platform names its activation objects; the registration has the name.
    WCHAR* registered = nullptr;
    if (SUCCEEDED(MFTGetInfo(clsid, &registered, nullptr, nullptr, nullptr, nullptr, nullptr)) && registered) {
      friendly = Narrow(registered);
      CoTaskMemFree(registered);
    }
  }
  // `friendly` never leaves empty, because ListStream names the first decoder by it in its verdict
  // line.
  if (friendly.empty()) friendly = hasClsid ? GuidText(clsid) : "(unnamed)";
  // When the CLSID had to stand in for the name, it is printed once instead of twice.
  if (hasClsid && friendly == GuidText(clsid)) return friendly;
  return hasClsid ? friendly + " " + GuidText(clsid) : friendly;
}

// The stream's media type, as a decoder would be handed it.
HRESULT StreamType(IMFPresentationDescriptor* pd, DWORD index, ComPtr<IMFMediaType>& type) {
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> sd;
  HRESULT hr = pd->GetStreamDescriptorByIndex(index, &selected, &sd);
  if (FAILED(hr)) return hr;
  ComPtr<IMFMediaTypeHandler> handler;
  if (FAILED(hr = sd->GetMediaTypeHandler(&handler))) return hr;
  // The current type is preferred; a handler that has none set yet fails this call, and the first
  // type it lists is used instead. If that fails as well, its result goes to the caller.
  if (SUCCEEDED(handler->GetCurrentMediaType(&type))) return S_OK;
  return handler->GetMediaTypeByIndex(0, &type);
}

// PCM and the raw picture formats need no decoder. (Not IMFMediaType::IsCompressedFormat: it
// goes by MF_MT_ALL_SAMPLES_INDEPENDENT, which compressed audio sets too.)
bool IsUncompressed(const GUID& subtype) {
  if (IsEqualGUID(subtype, MFAudioFormat_PCM) || IsEqualGUID(subtype, MFAudioFormat_Float)) return true;
  static const char* const kRawPictures[] = {"NV12", "YV12", "I420", "IYUV", "YUY2", "UYVY", "YVYU", "P010", "AYUV"};
  for (const char* fourcc : kRawPictures)
    if (SubtypeName(subtype) == fourcc) return true;
  // The RGB subtypes carry D3DFORMAT codes: 20 (RGB24), 21 (ARGB32), 22 (RGB32), 23 (RGB565),
  // 24 (RGB555), 41 (RGB8) on the FOURCC base.
  static const unsigned kRgb[] = {20, 21, 22, 23, 24, 41};
  // Each code becomes the first field of the GUID: 22 gives 00000016-0000-0010-8000-00AA00389B71.
  for (unsigned code : kRgb)
    if (IsEqualGUID(subtype, GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}})) return true;
  return false;
}

// Prints one stream's block. The first line is left open here, and every path below finishes it
// with its own "decoders=" value: "-" without a category, "?" when the enumeration fails,
// otherwise the count.
void ListStream(const StreamDescription& stream, IMFMediaType* type) {
  std::printf("stream=%u track=%u major=%s subtype=%s", static_cast<unsigned>(stream.index),
              static_cast<unsigned>(stream.track), MajorTypeName(stream.majorType).c_str(),
              SubtypeName(stream.subtype).c_str());
  // GUID_NULL serves as the mark for "no category"; a subtitle stream keeps it and returns before
  // anything is enumerated.
  GUID category = GUID_NULL;
  if (IsEqualGUID(stream.majorType, MFMediaType_Video)) category = MFT_CATEGORY_VIDEO_DECODER;
  if (IsEqualGUID(stream.majorType, MFMediaType_Audio)) category = MFT_CATEGORY_AUDIO_DECODER;
  if (IsEqualGUID(category, GUID_NULL)) {
    std::printf(" decoders=-\n  (no decoder category for this major type: the platform decodes only video and audio)\n");
    return;
  }
  MFT_REGISTER_TYPE_INFO input{stream.majorType, stream.subtype};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  // Hardware, asynchronous and locally registered decoders are included besides the synchronous
  // ones. Sorting puts the preferred decoder first, which gives the test of activates[0] below its
  // meaning.
  const UINT32 flags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE |
                       MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER;
  const HRESULT hr = MFTEnumEx(category, flags, &input, nullptr, &activates, &count);
  if (FAILED(hr)) {
    std::printf(" decoders=?\n  MFTEnumEx failed: %s\n", DescribeHResult(hr).c_str());
    return;
  }
  std::printf(" decoders=%u\n", static_cast<unsigned>(count));
  std::string firstName;
  for (UINT32 i = 0; i < count; ++i) {
    std::string friendly;
    std::printf("  decoder: %s\n", DecoderName(activates[i], friendly).c_str());
    // Kept for the verdict line, which shows the name without the CLSID that DecoderName appends.
    if (i == 0) firstName = friendly;
  }
  // An empty enumeration is good news for PCM or NV12 and bad news for a compressed type, so the
  // two are told apart.
  if (count == 0 && IsUncompressed(stream.subtype)) {
    std::printf("  uncompressed: no decoder needed\n");
  } else if (count == 0) {
    std::printf("  no decoder: the platform cannot decode this stream's type\n");
  } else {
    ComPtr<IMFTransform> transform;
    HRESULT result = activates[0]->ActivateObject(IID_IMFTransform, reinterpret_cast<void**>(&transform));
    // With flags 0 the type is really set, not just tested. `result` holds the failure of
    // whichever step stopped, so the code printed after "refuses" can also come from the
    // activation.
    if (SUCCEEDED(result)) result = transform->SetInputType(0, type, 0);
    if (SUCCEEDED(result))
      std::printf("  first: %s accepts the type\n", firstName.c_str());
    else
      std::printf("  first: %s refuses the type: %s\n", firstName.c_str(), DescribeHResult(result).c_str());
    // Our reference goes first, then the activation object is told to shut down the transform it
    // created.
    transform.Reset();
    activates[0]->ShutdownObject();
  }
  // The caller owns both a reference to each activation object and the array holding them, so the
  // references are released before the array is freed. With a count of 0 the loop does nothing.
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
}

}  // namespace

// Works on the media source itself rather than through a Player, since nothing is played: the
// stream types are enough. From the successful open onwards, each return is preceded by the
// source's Shutdown, which a media source needs before its last reference goes.
int ListDecoders(const Options& options) {
  ComPtr<IMFMediaSource> source;
  std::string createdBy;
  HRESULT hr = OpenMediaSource(options.way.value_or(DefaultWay()), options.file, source, createdBy);
  if (FAILED(hr)) {
    std::fprintf(stderr, "mkvsource: cannot open %s: %s\n", options.file.c_str(), DescribeHResult(hr).c_str());
    return kExitFailure;
  }
  ComPtr<IMFPresentationDescriptor> pd;
  // The description supplies the names and numbers to print, while the descriptor is kept for the
  // full media types; stream.index links the two.
  MediaDescription description;
  if (FAILED(hr = source->CreatePresentationDescriptor(&pd)) || FAILED(hr = DescribePresentation(pd.Get(), description))) {
    std::fprintf(stderr, "mkvsource: cannot describe %s: %s\n", options.file.c_str(), DescribeHResult(hr).c_str());
    source->Shutdown();
    return kExitFailure;
  }
  std::printf("file: %s\nsource: %s\nstreams: %zu\n", options.file.c_str(), createdBy.c_str(),
              description.streams.size());
  for (const StreamDescription& stream : description.streams) {
    ComPtr<IMFMediaType> type;
    if (FAILED(hr = StreamType(pd.Get(), stream.index, type))) {
      std::printf("stream=%u track=%u: no media type: %s\n", static_cast<unsigned>(stream.index),
                  static_cast<unsigned>(stream.track), DescribeHResult(hr).c_str());
      // A stream without a type gets its own line and the listing goes on; the exit status remains
      // success.
      continue;
    }
    ListStream(stream, type.Get());
  }
  std::fflush(stdout);
  source->Shutdown();
  return kExitSuccess;
}

}  // namespace mkvtool
