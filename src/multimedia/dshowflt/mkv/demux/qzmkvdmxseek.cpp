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

// Whether a block of the index track can be restarted from: a key frame of a video track (by its
// block's flags, or by its bitstream when the track has none), any block of another kind.
bool IsRestartPoint(const CQzMkvDmxOutputPin* indexOutput, CMkvBlock& header, CMkvElement* block) {
  if (!indexOutput) return header.IsKeyFrame();
  if (indexOutput->Kind() != kOutputVideo) return true;
  if (!indexOutput->keysFromBitstream) return header.IsKeyFrame();
  if (!indexOutput->keyTest || !indexOutput->track) return true;
  CMkvBlock whole;
  ParseAnyBlock(whole, block, true);
  return !whole.frames.empty() && indexOutput->keyTest(whole.frames.front().span(), *indexOutput->track);
}

}  // namespace

HRESULT CQzMkvDmxCore::SetPositions(LONGLONG* position) {
  CAutoLock seek(seekLock.get());
  { CAutoLock wait(positionLock.get()); }  // orders the seek after a delivery updating `current`
  if (!position) return E_POINTER;

  LONGLONG p = *position;
  bool moved;
  {
    CAutoLock lock(positionLock.get());
    moved = p != current || readSincePositioned;
  }
  if (moved) {
    CAutoLock read(readLock.get());
    LONGLONG end, s;
    {
      CAutoLock lock(positionLock.get());
      end = duration;
      s = stop;
    }
    // Clamped to the duration only when it is known: without one (0) any position may hold data.
    if (p < 0) p = 0;
    if (end > 0 && p > end) p = end;
    if (s < p)
      s = p;
    else if (end > 0 && s > end)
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
    readSincePositioned = false;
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
    const uint64_t indexTrack = ChooseIndexTrack(*segment);
    const CQzMkvDmxOutputPin* indexOutput = core->FindOutputByTrack(static_cast<unsigned>(indexTrack));
    // Audio that must be decoded ahead of its target (SeekPreRoll) restarts that much earlier.
    const LONGLONG preRoll = indexOutput && indexOutput->Kind() != kOutputVideo ? indexOutput->seekPreRoll : 0;
    const LONGLONG target = TimeSum(TimeSum(position, file->GetStartTime()), -preRoll);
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
            ParseAnyBlock(header, block.get());
            const LONGLONG t = TicksToTime(scale, BlockTicks(info.Timecode.value, header.Timecode.value));
            const bool ofIndexTrack = header.TrackNumber.isSet && header.TrackNumber.value == indexTrack;
            if (ofIndexTrack && t > target) break;
            if (t > TimeSum(target, kScanWindow)) break;
            if (ofIndexTrack && IsRestartPoint(indexOutput, header, block.get())) {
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
