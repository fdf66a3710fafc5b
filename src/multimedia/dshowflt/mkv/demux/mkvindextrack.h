// The index track: the track whose key frames are the restart points of a seek and whose number
// the demux core writes into the cue points it builds for files without Cues.
#pragma once

#include <cstdint>

#include "mkv/ebml/mkvsegment.h"

constexpr uint64_t kMkvTrackTypeVideo = 1;
constexpr uint64_t kMkvTrackTypeAudio = 2;
constexpr uint64_t kMkvTrackTypeSubtitle = 17;

// The TrackNumber of the first video track in track order, else of the first audio track, else 1.
inline uint64_t ChooseIndexTrack(const CMkvSegment& segment) {
  for (uint64_t wanted : {kMkvTrackTypeVideo, kMkvTrackTypeAudio})
    for (const CMkvTracks& tracks : segment.tracks)
      for (const CMkvTrackEntry& entry : tracks.entries)
        if (entry.TrackType.value == wanted) return entry.TrackNumber.value;
  return 1;
}
