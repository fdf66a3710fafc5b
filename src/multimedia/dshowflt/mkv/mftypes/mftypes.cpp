// The table from codec ID to builder.
#include "mkv/mftypes/mftypes.h"

#include <cstring>

#include "mkv/demux/mkvindextrack.h"
#include "mkv/mediatypes/audio_mediatypes.h"
#include "mkv/mediatypes/subtitle_mediatypes.h"
#include "mkv/mediatypes/video_mediatypes.h"
#include "mkv/mfsource/mftypeconversion.h"
#include "mkv/mftypes/builders.h"

namespace mftypes {
namespace {

struct Codec {
  const char* id;
  bool prefix;  // the ID starts with `id` (which ends in '/')
  Builder build;
};

constexpr Codec kCodecs[] = {
    {"V_MPEG4/ISO/AVC", false, BuildH264},
    {"V_MPEGH/ISO/HEVC", false, BuildHevc},
    {"A_AAC", false, BuildAac},
    {"A_AAC/", true, BuildAacProfile},
};

const Codec* Find(const CMkvByteArray& id) {
  for (const Codec& codec : kCodecs)
    if (codec.prefix ? id.TextStartsWith(codec.id) : id.TextEquals(codec.id)) return &codec;
  return nullptr;
}

// Codecs not in the table yet: the demux core's DirectShow description, converted.
HRESULT BuildFromDirectShowType(const CMkvTrackEntry& track, StreamType& out) {
  CMediaType amType;
  ULONG bufferSize = 0;
  HRESULT hr = S_FALSE;
  switch (track.TrackType.value) {
    case kMkvTrackTypeVideo: hr = BuildVideoMediaType(track, amType, bufferSize); break;
    case kMkvTrackTypeAudio: hr = BuildAudioMediaType(track, amType, bufferSize); break;
    case kMkvTrackTypeSubtitle: hr = BuildSubtitleMediaType(track, amType, bufferSize); break;
    default: break;
  }
  if (hr != S_OK) return hr;
  return mfsource::CreateMediaTypeFromAMMediaType(amType, &out.type);
}

}  // namespace

HRESULT BuildStreamType(const CMkvTrackEntry& track, StreamType& out) {
  out.type.Reset();
  out.layout = SampleLayout{};
  const Codec* codec = Find(track.CodecID);
  if (!codec) return BuildFromDirectShowType(track, out);

  HRESULT hr = MFCreateMediaType(&out.type);
  if (FAILED(hr)) return hr;
  hr = codec->build(track, out.type.Get(), out.layout);
  if (hr != S_OK) {
    out.type.Reset();
    out.layout = SampleLayout{};
  }
  return hr;
}

}  // namespace mftypes
