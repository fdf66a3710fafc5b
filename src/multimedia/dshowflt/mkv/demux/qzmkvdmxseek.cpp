// Seeking: the core moves every output to the last key frame of the index track at or before the
// target, found through the cue points (files without Cues got one per cluster when opened). When
// any output finds none, the whole presentation restarts from the beginning. A read that fails on
// the way fails the seek: a restart point looked for past unreadable data could be any earlier one.
#include <algorithm>
#include <memory>
#include <new>

#include "mkv/demux/mkvindextrack.h"
#include "mkv/demux/mkvtimesum.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/ebml/mkvids.h"

namespace {

// How far past the target a cluster's blocks are scanned for the restart key frame: blocks are
// interleaved by time, so nothing of the index track at or before the target lies further on.
constexpr LONGLONG kScanWindow = 5000000;  // 0.5 s

// How far before a seek target a subtitle line may start and still be on screen at the target,
// and how far before the target (besides its SeekPreRoll) an audio frame may start and still
// play at it; and how many such blocks are kept.
constexpr LONGLONG kSubtitleLookBack = 300000000;  // 30 s
constexpr LONGLONG kAudioLookBack = 10000000;      // 1 s
constexpr size_t kBlocksKept = 256;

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
    // The outputs start together again: the clusters they sum up from here on are the ones that
    // matter (the summaries are kept in file order).
    clusterCache.ForgetSummaries();
    HRESULT hr = S_OK;
    for (size_t i = 0; i < outputs.size() && hr == S_OK; ++i) {
      hr = outputs[i]->SeekTo(p);
      if (hr == S_FALSE) {
        p = 0;  // a pass at 0 finds its restart point, unless a read fails
        hr = S_OK;
        for (CQzMkvDmxOutputPin* output : outputs)
          if (const HRESULT back = output->SeekTo(0); FAILED(back) && SUCCEEDED(hr)) hr = back;
        break;
      }
    }
    // The outputs stand where the failed read left them; the position stays as it was.
    if (FAILED(hr)) return hr;
    CAutoLock lock(positionLock.get());
    current = start = p;
    stop = s;
    readSincePositioned = false;
  }
  CAutoLock lock(positionLock.get());
  *position = current;
  return S_OK;
}

HRESULT CQzMkvDmxOutputPin::SeekTo(LONGLONG position) {
  CMkvReadingState& r = reading;
  if (!r.segment || !r.cursor) return position <= 0 ? S_OK : S_FALSE;
  CMkvFile* file = r.cursor.get();
  // Every read of the seek goes through the output's cursor (the look-back has its own).
  auto outcome = [file](HRESULT result) {
    const HRESULT lost = file->TakeReadFailure();
    return FAILED(lost) ? lost : result;
  };
  r.child.reset();
  r.blockQueue.clear();
  r.cluster = r.segment->FindChild(mkvid::Cluster, true);
  if (!r.cluster) return outcome(position <= 0 ? S_OK : S_FALSE);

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
      if (!r.cluster) return outcome(S_FALSE);
    }
  }

  ReadClusterTimecode(r.clusterInfo, r.cluster.get());
  if (found) {
    const HRESULT queued = kind != kOutputVideo ? QueueBlocksBeforeRestart(position) : S_OK;
    return outcome(queued);
  }
  r.child = FirstBlockChild(r.cluster.get());
  return outcome(position <= 0 ? S_OK : S_FALSE);
}

// The restart point is a key frame of the index track; blocks of this audio or subtitle track
// that lie before it in the file may still play at `position`: an audio frame that covers it (or
// lies within the track's SeekPreRoll before it), a subtitle line still on screen. They are
// queued, in file order, ahead of the blocks from the restart point on; delivery then drops those
// that end too early, as it does for the others. The look-back walks the clusters from the last
// cue point before its window: 30 s for subtitles (only lines whose BlockDuration or
// DefaultDuration reaches the position are kept), 1 s plus SeekPreRoll for audio.
HRESULT CQzMkvDmxOutputPin::QueueBlocksBeforeRestart(LONGLONG position) {
  CMkvReadingState& r = reading;
  CMkvFileRoot* root = core->Root();
  if (!root || !r.cluster || !r.child || !track) return S_OK;
  CMkvSegment* segment = root->GetSegment();
  const uint64_t scale = segment->info.TimecodeScale.value;
  const LONGLONG startTime = root->GetStartTime();
  const uint64_t restartCluster = r.cluster->headerPos;
  const uint64_t restartBlock = r.child->headerPos;
  const bool subtitles = kind == kOutputSubtitle;
  const LONGLONG window = subtitles ? kSubtitleLookBack : TimeSum(kAudioLookBack, seekPreRoll);

  CMkvReadingState scan;
  // Blocks the scan fails to read would be left out of the look-back without a word.
  auto outcome = [&scan](HRESULT result) {
    const HRESULT lost = scan.cursor ? scan.cursor->TakeReadFailure() : S_OK;
    return FAILED(lost) ? lost : result;
  };
  if (const HRESULT init = scan.Init(root, track->TrackNumber.value, nullptr); FAILED(init))
    return outcome(S_OK);
  const LONGLONG earliest = TimeSum(TimeSum(position, startTime), -window);  // on the file's time scale
  uint64_t from = scan.cluster->headerPos;
  LONGLONG fromTime = 0;
  for (const CMkvCues& cues : segment->cues)
    for (const CMkvCuePoint& point : cues.points) {
      const LONGLONG cueTime = TicksToTime(scale, static_cast<LONGLONG>(point.CueTime.value));
      if (cueTime > earliest || cueTime < fromTime) continue;
      for (const CMkvCueTrackPositions& where : point.trackPositions) {
        const uint64_t at = segment->dataPos + where.CueClusterPosition.value;
        if (at < restartCluster) {
          from = std::max(from, at);
          fromTime = cueTime;
        }
      }
    }
  scan.cursor->position = from;
  if (!scan.cluster->ReadHeader() || scan.cluster->id.value != mkvid::Cluster) return outcome(S_OK);

  CMkvBlockList before;
  while (scan.cluster && scan.cluster->headerPos <= restartCluster) {
    ReadClusterTimecode(scan.clusterInfo, scan.cluster.get());
    for (std::unique_ptr<CMkvElement> block = FirstBlockChild(scan.cluster.get()); block;) {
      if (scan.cluster->headerPos == restartCluster && block->headerPos >= restartBlock) break;
      CMkvBlock header;
      if (SUCCEEDED(ParseAnyBlock(header, block.get())) && header.TrackNumber.isSet &&
          header.TrackNumber.value == track->TrackNumber.value) {
        const LONGLONG start = TicksToTime(scale, BlockTicks(scan.clusterInfo.Timecode.value, header.Timecode.value));
        bool wanted = start >= earliest;
        if (subtitles) {
          LONGLONG length = r.defaultFrameDuration;
          if (header.BlockDuration.isSet && header.BlockDuration.value > 0)
            length = TicksToTime(scale, static_cast<LONGLONG>(header.BlockDuration.value));
          wanted = length > 0 && TimeSum(TimeSum(start, -startTime), length) > position;
        }
        std::unique_ptr<CMkvBlock> rec(wanted ? new (std::nothrow) CMkvBlock : nullptr);
        if (rec && SUCCEEDED(ParseAnyBlock(*rec, block.get(), true)) && !rec->frames.empty()) {
          rec->clusterTimecode = scan.clusterInfo.Timecode.value;
          try {
            before.push_back(std::move(rec));
          } catch (const std::bad_alloc&) {
          }
          if (before.size() > kBlocksKept) before.pop_front();
        }
      }
      if (!NextBlockSibling(block.get())) break;
    }
    if (scan.cluster->headerPos == restartCluster || !scan.NextCluster()) break;
  }
  const HRESULT read = outcome(S_OK);
  if (FAILED(read)) return read;
  r.blockQueue.splice(r.blockQueue.begin(), before);
  return S_OK;
}
