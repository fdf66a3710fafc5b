#include "mkv/demux/mkvreadingstate.h"

#include <algorithm>
#include <new>

#include "mkv/demux/mkvlacing.h"
#include "mkv/ebml/mkvids.h"

HRESULT CMkvReadingState::Init(CMkvFileRoot* root, uint64_t track, const MKVSourceDelivery* owner) {
  trackNumber = track;
  source = owner;
  blockQueue.clear();
  child.reset();
  cluster.reset();
  segment.reset();
  wholeFile.reset();
  cursor.reset(new (std::nothrow) CMkvFileClone(root));
  if (!cursor) return E_OUTOFMEMORY;
  wholeFile.reset(new (std::nothrow) CMkvElement(cursor.get()));
  if (!wholeFile) return E_OUTOFMEMORY;
  segment = wholeFile->FindChild(mkvid::Segment, true);
  if (!segment) return E_UNEXPECTED;
  cluster = segment->FindChild(mkvid::Cluster, true);
  if (!cluster) return E_UNEXPECTED;
  ReadClusterTimecode(clusterInfo, cluster.get());
  child = FirstBlockChild(cluster.get());
  EnterCluster();
  return S_OK;
}

int CMkvReadingState::FillQueue() {
  if (Stopped()) return static_cast<int>(blockQueue.size());
  for (;;) {
    if (!blockQueue.empty()) break;
    if (child && TakeKnownNext()) {
      // taken from the cluster's summary
    } else if (child) {
      CMkvClusterCache* cache = cluster ? Clusters() : nullptr;
      const bool firstBlock = cluster->headerPos == m_enteredCluster && child->headerPos == m_firstBlock;
      const CMkvClusterRun* run = cache ? cache->RunAt(*cluster, *child, m_runIndex, m_runHint, firstBlock) : nullptr;
      if (run) {
        TakeFromRun(*run, m_runIndex);
      } else {  // no memory for a run: this element alone, read here
        TakeChildIfOurs();
        if (!NextBlockSibling(child.get())) child.reset();
      }
    } else {
      if (!cluster || !NextCluster()) break;
      ReadClusterTimecode(clusterInfo, cluster.get());
      child = FirstBlockChild(cluster.get());
      EnterCluster();
      m_knownCount = 0;
      // A cluster summed up by an earlier walk: straight to the track's blocks, or past it.
      CMkvClusterCache* cache = child ? Clusters() : nullptr;
      if (cache && cache->KnownBlocks(cluster->headerPos, trackNumber, m_known, m_knownCount)) {
        m_knownCluster = cluster->headerPos;
        m_knownNext = 0;
        if (m_knownCount == 0)
          child.reset();
        else
          PlaceOnBlock(*child, m_known[0]);
      }
    }
    if (Stopped()) break;
  }
  return static_cast<int>(blockQueue.size());
}

CMkvClusterCache* CMkvReadingState::Clusters() {
  if (clusters) return clusters;
  // Alone, the walk only needs the run it stands in.
  if (!m_ownClusters) m_ownClusters.reset(new (std::nothrow) CMkvClusterCache(1, CMkvClusterCache::kDefaultRunBlocks, 0));
  return m_ownClusters.get();
}

void CMkvReadingState::TakeFromRun(const CMkvClusterRun& run, size_t index) {
  if (run.serial != m_runNoted) {
    m_runNoted = run.serial;
    cursor->NoteReadFailure(run.readFailure);
  }
  for (; index < run.blocks.size(); ++index) {
    const CMkvBlockEntry& entry = run.blocks[index];
    if (!entry.IsOf(trackNumber)) continue;
    PlaceOnBlock(*child, entry);
    if (entry.headerKnown && framesInPlace)
      TakeKnownBlock(entry);
    else
      TakeChild();
    if (blockQueue.empty()) continue;  // damaged: the walk goes on
    if (index + 1 < run.blocks.size()) {
      PlaceOnBlock(*child, run.blocks[index + 1]);
      m_runIndex = index + 1;
      return;
    }
    break;
  }
  StepPast(run);
}

void CMkvReadingState::StepPast(const CMkvClusterRun& run) {
  if (run.clusterEnds || run.blocks.empty()) {
    child.reset();
    return;
  }
  PlaceOnBlock(*child, run.following);
}

std::unique_ptr<CMkvBlock> CMkvReadingState::TakeBlock() {
  if (blockQueue.empty()) return nullptr;
  std::unique_ptr<CMkvBlock> rec = std::move(blockQueue.front());
  blockQueue.pop_front();
  return rec;
}

void CMkvReadingState::GiveBack(std::unique_ptr<CMkvBlock> rec) {
  if (!rec) return;
  std::vector<CMkvFrameAt> frames = std::move(rec->framesAt);
  frames.clear();
  // Default-initialised, not value-initialised: every member has its own initialiser, and
  // zeroing the whole record first cost more than the rest of the reset.
  CMkvBlock fresh;
  *rec = std::move(fresh);
  rec->framesAt = std::move(frames);
  m_spare = std::move(rec);
}

CMkvBlockTimes CMkvReadingState::TimesOf(const CMkvBlock& taken) {
  CMkvBlockTimingInput in;
  in.timecodeScale = cursor->GetSegment()->info.TimecodeScale.value;
  in.startTime = cursor->GetStartTime();
  in.ticks = BlockTicks(taken.clusterTimecode, taken.Timecode.value);
  in.frameCount = taken.FrameCount();
  in.defaultDuration = defaultFrameDuration;
  in.previousFrameDuration = lastFrameDuration;
  if (taken.BlockDuration.isSet && taken.BlockDuration.value > 0) {
    in.blockDuration = taken.BlockDuration.value;
  } else if (defaultFrameDuration <= 0 && FillQueue() > 0) {
    const CMkvBlock& next = *blockQueue.front();
    in.nextTicks = BlockTicks(next.clusterTimecode, next.Timecode.value);
  }
  const CMkvBlockTimes times = ComputeBlockTimes(in);
  if (times.durationKnown) lastFrameDuration = times.frameDuration;
  return times;
}

uint64_t CMkvReadingState::FilePosition() const {
  if (!cluster) return UINT64_MAX;
  return child ? child->headerPos : cluster->headerPos;
}

// Reads the header of the current block element; only a block of this track is read whole and
// queued.
void CMkvReadingState::TakeChildIfOurs() {
  CMkvBlock header;
  if (child->id.value == mkvblockid::BlockGroup) {
    if (ParseBlockGroup(header, child.get(), false) != S_OK) return;
  } else {
    ParseBlock(header, child.get(), false);
  }
  if (header.TrackNumber.isSet && header.TrackNumber.value == trackNumber) TakeChild();
}

void CMkvReadingState::EnterCluster() {
  m_enteredCluster = cluster ? cluster->headerPos : 0;
  m_firstBlock = child ? child->headerPos : 0;
}

bool CMkvReadingState::TakeKnownNext() {
  // Only while the walk stands where the summary left it: a seek or a new cluster moves it.
  if (m_knownNext >= m_knownCount || !cluster || cluster->headerPos != m_knownCluster ||
      child->headerPos != m_known[m_knownNext].headerPos) {
    m_knownCount = 0;
    return false;
  }
  const CMkvBlockEntry& entry = m_known[m_knownNext++];
  if (entry.headerKnown && framesInPlace)
    TakeKnownBlock(entry);
  else
    TakeChild();  // a damaged block is lost and the walk goes on, as from a run
  if (m_knownNext < m_knownCount)
    PlaceOnBlock(*child, m_known[m_knownNext]);
  else
    child.reset();  // none of the track's blocks follows in the cluster
  return true;
}

// Reads the current block element, known to be of this track, whole and queues it.
void CMkvReadingState::TakeChild() {
  std::unique_ptr<CMkvBlock> rec = m_spare ? std::move(m_spare) : std::unique_ptr<CMkvBlock>(new (std::nothrow) CMkvBlock);
  if (!rec) return;  // the block is lost, the walk goes on
  if (child->id.value == mkvblockid::BlockGroup) {
    ParseBlockGroup(*rec, child.get(), true, framesInPlace);
  } else {
    ParseBlock(*rec, child.get(), true, framesInPlace);
    rec->ApplySimpleBlockKeyFrameRule();
  }
  Queue(std::move(rec));
}

// Queues the SimpleBlock of `entry` from what the walk read of its header, as TakeChild would
// (frames left in place): one frame, from behind the header to the end of the payload.
void CMkvReadingState::TakeKnownBlock(const CMkvBlockEntry& entry) {
  std::unique_ptr<CMkvBlock> rec = m_spare ? std::move(m_spare) : std::unique_ptr<CMkvBlock>(new (std::nothrow) CMkvBlock);
  if (!rec) return;  // the block is lost, the walk goes on
  rec->TrackNumber.value = entry.trackNumber;
  rec->TrackNumber.isSet = true;
  rec->Timecode.value = entry.timecode;
  rec->Timecode.isSet = true;
  rec->Flags.value = entry.flags;
  rec->Flags.isSet = true;
  rec->ApplySimpleBlockKeyFrameRule();
  rec->frames.clear();
  rec->framesAt.clear();
  // A block whose size claims more than the data holds has only what is there.
  const uint64_t end = std::min(entry.dataPos + entry.size, cursor->length);
  const uint64_t framePos = entry.dataPos + entry.headerBytes;
  const uint64_t frameSize = end > framePos ? end - framePos : 0;
  if (frameSize <= kMaxFrameBytes) {
    try {
      rec->framesAt.push_back({framePos, frameSize});
    } catch (const std::bad_alloc&) {
    }
  }
  if (rec->framesAt.empty()) {  // damaged, or no memory: the block is lost
    GiveBack(std::move(rec));
    return;
  }
  Queue(std::move(rec));
}

void CMkvReadingState::Queue(std::unique_ptr<CMkvBlock> rec) {
  if (rec->FrameCount() == 0) return;  // damaged: none of its frames is delivered
  rec->clusterTimecode = clusterInfo.Timecode.value;
  try {
    blockQueue.push_back(std::move(rec));
  } catch (const std::bad_alloc&) {
  }
}

// Moves `cluster` to the next Cluster of the segment, stepping over other top-level elements.
// When the current cluster reaches to the end of the segment (a cluster of unknown size does),
// the next cluster lies inside its span and is looked for there.
bool CMkvReadingState::NextCluster() {
  CMkvElement next(*cluster);  // a failed move leaves its element half-read: keep the span intact
  if (next.NextSibling(true)) {
    *cluster = next;
    return true;
  }
  std::unique_ptr<CMkvElement> inner = cluster->FindChild(mkvid::Cluster, true);
  if (inner) {
    // The found cluster is the segment's, not the old cluster's: it takes the segment as parent,
    // so the old cluster can go and the walk from it spans the segment.
    inner->parent = segment.get();
    cluster = std::move(inner);
    return true;
  }
  cluster.reset();
  return false;
}
