// The cue index.
#pragma once

#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvvar.h"

// CueReference (0xDB).
struct CMkvCueReference {
  CMkvUInt CueRefTime;        // 0x96
  CMkvUInt CueRefCluster;     // 0x97
  CMkvUInt CueRefNumber;      // 0x535F
  CMkvUInt CueRefCodecState;  // 0xEB
};

// CueTrackPositions (0xB7).
struct CMkvCueTrackPositions {
  CMkvUInt CueTrack;            // 0xF7
  CMkvUInt CueClusterPosition;  // 0xF1, offset of the Cluster's header from CMkvSegment::dataPos
  CMkvUInt CueBlockNumber;      // 0x5378
  CMkvUInt CueCodecState;       // 0xEA
  CMkvList<CMkvCueReference> references;
};

// CuePoint (0xBB).
struct CMkvCuePoint {
  CMkvUInt CueTime;  // 0xB3, timecode ticks
  CMkvList<CMkvCueTrackPositions> trackPositions;
};

// Cues (0x1C53BB6B).
struct CMkvCues {
  CMkvList<CMkvCuePoint> points;
};
