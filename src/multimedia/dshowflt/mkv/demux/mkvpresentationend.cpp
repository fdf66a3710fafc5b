#include "mkv/demux/mkvpresentationend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvblocktiming.h"
#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvreadingstate.h"
#include "mkv/demux/mkvtimesum.h"
#include "mkv/ebml/mkvids.h"

namespace {

// The scan back from the end reads this much at a time, and never more than kScanLimit in all:
// a last cluster is rarely more than a few seconds of data.
constexpr uint64_t kScanChunk = 64 * 1024;
constexpr uint64_t kScanLimit = 16 * 1024 * 1024;
// The walk from the last cue point steps over at most this many clusters.
constexpr int kWalkLimit = 4096;

// Stands `walk.cluster` on a Cluster whose header is at `position`; false when none is there.
// A cluster cut off by the end of the data still counts; its Timecode must be readable.
bool StandOnCluster(CMkvReadingState& walk, uint64_t position) {
  walk.cursor->position = position;
  if (!walk.cluster->ReadHeader() || walk.cluster->id.value != mkvid::Cluster) return false;
  CMkvCluster info;
  return ReadClusterTimecode(info, walk.cluster.get()) == S_OK && info.Timecode.isSet;
}

// The last Cluster header in the last kScanLimit bytes of the data: S_OK, S_FALSE when there is
// none, or the failure of a read.
HRESULT FindLastClusterFromTheEnd(CMkvReadingState& walk, uint64_t begin, uint64_t length) {
  static const BYTE kId[4] = {0x1F, 0x43, 0xB6, 0x75};
  std::vector<BYTE> chunk;
  uint64_t end = length;
  const uint64_t floor = std::max(begin, length > kScanLimit ? length - kScanLimit : 0);
  while (end > floor) {
    const uint64_t from = end - std::min(end - floor, kScanChunk);
    // Overlap by three bytes, so an ID across two chunks is seen.
    const uint64_t to = std::min(length, end + 3);
    chunk.resize(static_cast<size_t>(to - from));
    walk.cursor->position = from;
    if (const HRESULT read = walk.cursor->Read(chunk.data(), chunk.size()); FAILED(read)) return read;
    for (size_t i = chunk.size() >= 4 ? chunk.size() - 4 + 1 : 0; i-- > 0;) {
      if (std::memcmp(&chunk[i], kId, 4) == 0 && StandOnCluster(walk, from + i)) return S_OK;
    }
    end = from;
  }
  return S_FALSE;
}

// The end of the last frame, by a walk standing on the first cluster; 0 when none is found.
LONGLONG EndOfLastCluster(CMkvFileRoot* root, CMkvReadingState& walk) {
  CMkvSegment* segment = root->GetSegment();
  const uint64_t firstCluster = walk.cluster->headerPos;
  const uint64_t length = walk.cursor->length;

  const HRESULT last = FindLastClusterFromTheEnd(walk, firstCluster, length);
  if (FAILED(last)) return 0;  // the failure stays with the cursor
  if (last == S_FALSE) {
    // From the last cue point's cluster (or the first cluster) on to the end.
    uint64_t from = firstCluster;
    for (const CMkvCues& cues : segment->cues)
      for (const CMkvCuePoint& point : cues.points)
        for (const CMkvCueTrackPositions& where : point.trackPositions)
          from = std::max(from, segment->dataPos + where.CueClusterPosition.value);
    if (!StandOnCluster(walk, from) && !StandOnCluster(walk, firstCluster)) return 0;
    for (int i = 0; i < kWalkLimit; ++i) {
      CMkvElement last(*walk.cluster);
      if (!walk.NextCluster()) {
        walk.cluster.reset(new (std::nothrow) CMkvElement(last));
        if (!walk.cluster) return 0;
        break;
      }
    }
  }

  std::map<uint64_t, LONGLONG> defaultDurations;
  for (const CMkvTracks& tracks : segment->tracks)
    for (const CMkvTrackEntry& entry : tracks.entries)
      defaultDurations[entry.TrackNumber.value] = static_cast<LONGLONG>(entry.DefaultDuration.value / 100);

  const uint64_t scale = segment->info.TimecodeScale.value;
  const LONGLONG startTime = root->GetStartTime();
  LONGLONG end = 0;
  bool any = false;
  // The last cluster, and any that the scan found behind it (a cluster of unknown size).
  int clusters = 0;
  do {
    CMkvCluster info;
    ReadClusterTimecode(info, walk.cluster.get());
    // A cluster without blocks still says the presentation reaches its time.
    const LONGLONG clusterStart = TimeSum(TicksToTime(scale, static_cast<LONGLONG>(info.Timecode.value)), -startTime);
    end = any ? std::max(end, clusterStart) : clusterStart;
    any = true;
    struct Previous {
      LONGLONG start, frameDuration;
      size_t frames;
    };
    std::map<uint64_t, Previous> previous;  // per track, its block before in this cluster
    for (std::unique_ptr<CMkvElement> block = FirstBlockChild(walk.cluster.get()); block;) {
      CMkvBlock rec;
      if (SUCCEEDED(ParseAnyBlock(rec, block.get(), true)) && rec.TrackNumber.isSet && !rec.frames.empty()) {
        CMkvBlockTimingInput in;
        in.timecodeScale = scale;
        in.startTime = startTime;
        in.ticks = BlockTicks(info.Timecode.value, rec.Timecode.value);
        in.frameCount = rec.frames.size();
        in.defaultDuration = defaultDurations[rec.TrackNumber.value];
        if (rec.BlockDuration.isSet) in.blockDuration = rec.BlockDuration.value;
        auto before = previous.find(rec.TrackNumber.value);
        const LONGLONG start = TimeSum(TicksToTime(scale, in.ticks), -startTime);
        if (before != previous.end()) {  // the last block's frames last as long as those before
          const Previous& p = before->second;
          const LONGLONG gap = TimeSum(start, -p.start) / static_cast<LONGLONG>(p.frames);
          in.previousFrameDuration = gap > 0 ? gap : p.frameDuration;
        }
        const CMkvBlockTimes times = ComputeBlockTimes(in);
        previous[rec.TrackNumber.value] = {times.start, times.durationKnown ? times.frameDuration : 0, in.frameCount};
        const LONGLONG blockEnd = times.durationKnown ? times.end : times.start;
        end = any ? std::max(end, blockEnd) : blockEnd;
        any = true;
      }
      if (!NextBlockSibling(block.get())) break;
    }
  } while (++clusters < kWalkLimit && walk.NextCluster());
  return any && end > 0 ? end : 0;
}

}  // namespace

HRESULT FindPresentationEnd(CMkvFileRoot* root, LONGLONG& end) {
  end = 0;
  if (!root) return S_OK;
  CMkvReadingState walk;
  const HRESULT init = walk.Init(root, kNoTrackNumber, nullptr);
  if (SUCCEEDED(init)) end = EndOfLastCluster(root, walk);
  // The scan and the walks step over what the reader failed to deliver as over damaged data.
  const HRESULT lost = walk.cursor ? walk.cursor->TakeReadFailure() : S_OK;
  if (FAILED(lost)) {
    end = 0;
    return lost;
  }
  return init == E_OUTOFMEMORY ? init : S_OK;
}
