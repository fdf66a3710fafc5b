// Seeking: the core moves every output to the last key frame of the index track at or before the
// target, found through the cue points (files without Cues got one per cluster when opened). When
// any output finds none, the whole presentation restarts from the beginning.
#include <memory>

#include "mkv/demux/mkvindextrack.h"
#include "mkv/demux/mkvtimesum.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/ebml/mkvids.h"

namespace {

// How far past the target a cluster's blocks are scanned for the restart key frame: blocks are
// interleaved by time, so nothing of the index track at or before the target lies further on.
constexpr LONGLONG kScanWindow = 5000000;  // 0.5 s

}  // namespace

HRESULT CQzMkvDmxCore::SetPositions(LONGLONG* position) {
  CAutoLock seek(seekLock.get());
  { CAutoLock wait(positionLock.get()); }  // orders the seek after a delivery updating `current`
  if (!position) return E_POINTER;

  LONGLONG p = *position;
  LONGLONG now;
  {
    CAutoLock lock(positionLock.get());
    now = current;
  }
  if (p != now) {
    CAutoLock read(readLock.get());
    LONGLONG end, s;
    {
      CAutoLock lock(positionLock.get());
      end = duration;
      s = stop;
    }
    if (p < 0) p = 0;
    if (p > end) p = end;
    if (s < p)
      s = p;
    else if (s > end)
      s = end;
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (!outputs[i]->SeekTo(p)) {
        p = 0;  // a pass at 0 cannot fail
        for (CQzMkvDmxOutputPin* output : outputs) output->SeekTo(0);
        break;
      }
    }
    CAutoLock lock(positionLock.get());
    current = start = p;
    stop = s;
  }
  CAutoLock lock(positionLock.get());
  *position = current;
  return S_OK;
}

bool CQzMkvDmxOutputPin::SeekTo(LONGLONG position) {
  CMkvReadingState& r = reading;
  if (!r.segment || !r.cursor) return position <= 0;
  r.child.reset();
  r.blockQueue.clear();
  r.cluster = r.segment->FindChild(mkvid::Cluster, true);
  if (!r.cluster) return position <= 0;

  CMkvFile* file = r.cursor.get();
  CMkvSegment* segment = file->GetSegment();
  const uint64_t scale = segment->info.TimecodeScale.value;
  bool found = false;

  if (position > 0) {
    const LONGLONG target = TimeSum(position, file->GetStartTime());
    const uint64_t indexTrack = ChooseIndexTrack(*segment);
    uint64_t lastTried = ~uint64_t{0};

    for (CMkvCues& cues : segment->cues) {
      for (auto point = cues.points.rbegin(); point != cues.points.rend() && !found; ++point) {
        const LONGLONG cueTime = TicksToTime(scale, static_cast<LONGLONG>(point->CueTime.value));
        if (target < cueTime) continue;
        for (CMkvCueTrackPositions& where : point->trackPositions) {
          if (where.CueTrack.value != indexTrack || where.CueClusterPosition.value == lastTried) continue;
          lastTried = where.CueClusterPosition.value;

          // Stand on the cluster the cue names; a position that holds no cluster names nothing.
          file->position = segment->dataPos + where.CueClusterPosition.value;
          if (!r.cluster->ReadHeader() || r.cluster->id.value != mkvid::Cluster) continue;
          CMkvCluster info;
          ReadClusterTimecode(info, r.cluster.get());

          std::unique_ptr<CMkvElement> block = FirstBlockChild(r.cluster.get());
          while (block) {
            CMkvBlock header;
            if (block->id.value == mkvblockid::BlockGroup) {
              ParseBlockGroup(header, block.get(), false);
            } else {
              ParseBlock(header, block.get(), false);
              header.ApplySimpleBlockKeyFrameRule();
            }
            const LONGLONG t = TicksToTime(scale, BlockTicks(info.Timecode.value, header.Timecode.value));
            const bool ofIndexTrack = header.TrackNumber.isSet && header.TrackNumber.value == indexTrack;
            if (ofIndexTrack && t > target) break;
            if (t > TimeSum(target, kScanWindow)) break;
            if (ofIndexTrack && header.IsKeyFrame()) {
              r.child.reset(new (std::nothrow) CMkvElement(*block));
              found = r.child != nullptr;
            }
            if (!NextBlockSibling(block.get())) break;
          }
          if (found) break;
        }
      }
      if (found) break;
    }
    if (!found) {
      r.cluster = r.segment->FindChild(mkvid::Cluster, true);
      if (!r.cluster) return false;
    }
  }

  ReadClusterTimecode(r.clusterInfo, r.cluster.get());
  if (found) return true;
  r.child = FirstBlockChild(r.cluster.get());
  return position <= 0;
}
