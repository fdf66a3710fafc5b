// What a media type builder made of a track: its result, the type and the buffer size it asks for.
#pragma once

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"
#include "platform/win32.h"

namespace mediatype_test {

struct Built {
  HRESULT hr;
  CMediaType type;
  ULONG bufferSize = 0;
};

// Runs one of the builders (BuildAudioMediaType, BuildVideoMediaType, BuildSubtitleMediaType).
using MediaTypeBuilder = HRESULT (*)(const CMkvTrackEntry& track, CMediaType& type, ULONG& bufferSize);

inline Built BuildWith(MediaTypeBuilder build, const CMkvTrackEntry& track) {
  Built built;
  built.hr = build(track, built.type, built.bufferSize);
  return built;
}

}  // namespace mediatype_test
