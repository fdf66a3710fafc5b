// Clusters: the Timecode of a cluster and the walk over its blocks (SimpleBlock and BlockGroup
// children), stepping over every other child.
#pragma once

#include <cstdint>
#include <memory>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvvar.h"
#include "platform/win32.h"

// Cluster (0x1F43B675).
struct CMkvCluster {
  CMkvUInt Timecode;  // 0xE7, ticks of the segment's TimecodeScale
};

// True for the IDs of the segment's top-level elements (Cluster, Cues, Tags, ...). Such an
// element never lies inside a cluster: meeting one among a cluster's children means the cluster
// has ended (a cluster of unknown size reaches to the end of the data and so "contains" every
// cluster behind it).
bool IsTopLevelId(uint32_t id);

// Parses the cluster's first Timecode child into `rec`. E_POINTER for null; S_FALSE when the
// cluster has no child; otherwise S_OK, also when it has no Timecode (`rec` then keeps its value).
HRESULT ReadClusterTimecode(CMkvCluster& rec, CMkvElement* cluster);

// The cluster's first SimpleBlock or BlockGroup, or null.
std::unique_ptr<CMkvElement> FirstBlockChild(CMkvElement* cluster);

// Moves `element` to the next SimpleBlock or BlockGroup of its cluster. False at the end of the
// cluster, and when an unreadable header gives up the rest of it.
bool NextBlockSibling(CMkvElement* element);
