/*
 * Turns a subtitle track's codec identifier into a media type. Two identifiers get a type without
 * a format block; the others get a SUBTITLEINFO record built from the track's language, name and
 * codec private data, with the subtype looked up in a table. The buffer size is written last, so
 * it stays untouched when the record cannot be allocated.
 */
#include "mkv/mediatypes/subtitle_mediatypes.h"

#include <algorithm>
#include <cstring>

namespace {

struct SubtitleCodec {
  const char* id;
  const GUID& subtype;
};

const SubtitleCodec kSubtitleCodecs[] = {
    {"S_TEXT/UTF8", MEDIASUBTYPE_UTF8}, {"S_TEXT/SSA", MEDIASUBTYPE_SSA}, {"S_SSA", MEDIASUBTYPE_SSA},
    {"S_TEXT/ASS", MEDIASUBTYPE_ASS},   {"S_ASS", MEDIASUBTYPE_ASS},      {"S_TEXT/SSF", MEDIASUBTYPE_SSF},
    {"S_SSF", MEDIASUBTYPE_SSF},        {"S_TEXT/USF", MEDIASUBTYPE_USF}, {"S_USF", MEDIASUBTYPE_USF},
    {"S_VOBSUB", MEDIASUBTYPE_VOBSUB},
};

HRESULT FillSubtitleInfo(const CMkvTrackEntry& track, CMediaType& type) {
  const std::span<const BYTE> data = track.CodecPrivate.span();
  // Keeps the later 32-bit size from wrapping: with 520 fixed bytes, at most 4294966775 bytes of
  // private data are accepted.
  if (data.size() > 0xFFFFFFFFu - sizeof(SUBTITLEINFO)) return E_OUTOFMEMORY;
  BYTE* block = type.AllocZeroedFormat(static_cast<ULONG>(sizeof(SUBTITLEINFO) + data.size()));
  if (!block) return E_OUTOFMEMORY;
  auto* info = reinterpret_cast<SUBTITLEINFO*>(block);
  info->dwOffset = sizeof(SUBTITLEINFO);
  const std::string& language = track.Language;
  // The zeroed block supplies the padding: "en" leaves two zero bytes, and a longer tag is cut to
  // three characters so the fourth stays zero.
  std::memcpy(info->IsoLang, language.data(), std::min<size_t>(language.size(), 3));
  const CMkvWideString& name = track.Name;
  std::copy_n(name.data(), std::min<size_t>(name.size(), 255), info->TrackName);  // unit 255 stays 0
  if (!data.empty()) std::memcpy(block + sizeof(SUBTITLEINFO), data.data(), data.size());
  type.SetFormatType(&FORMAT_SubtitleInfo);
  return S_OK;
}

}  // namespace

HRESULT BuildSubtitleMediaType(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize) {
  const CMkvByteArray& id = track.CodecID;
  type.SetSampleSize(1);
  if (id.TextEquals("S_TEXT/ASCII")) {
    type.majortype = MEDIATYPE_Text;
    type.subtype = GUID_NULL;
    type.SetFormatType(&FORMAT_None);
  } else if (id.TextEquals("S_LINE21")) {
    type.majortype = MEDIATYPE_AUXLine21Data;
    type.subtype = MEDIASUBTYPE_Line21_BytePair;
    type.SetFormatType(&FORMAT_None);
  } else {
    type.majortype = MEDIATYPE_Subtitle;
    type.subtype = GUID_NULL;
    // The table's identifiers are distinct, so the loop needs no early exit; without a match the
    // null subtype set above remains.
    for (const SubtitleCodec& codec : kSubtitleCodecs)
      if (id.TextEquals(codec.id)) type.subtype = codec.subtype;
    const HRESULT hr = FillSubtitleInfo(track, type);
    if (FAILED(hr)) return hr;
  }
  bufferSize = kSubtitleBufferSize;
  return S_OK;
}
