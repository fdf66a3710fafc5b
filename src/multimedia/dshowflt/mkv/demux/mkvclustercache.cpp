#include "mkv/demux/mkvclustercache.h"

#include <algorithm>
#include <new>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvlacing.h"
#include "mkv/ebml/mkvfile.h"

namespace {

CMkvBlockEntry EntryOf(CMkvElement& element) {
  CMkvBlockEntry entry;
  entry.headerPos = element.headerPos;
  entry.dataPos = element.dataPos;
  entry.size = element.size.value;
  entry.id = element.id.value;
  // Only the header is read: a block's frames are read by the output that takes it.
  CMkvBlock header;
  if (entry.id == mkvblockid::BlockGroup) {
    entry.hasTrack = ParseBlockGroup(header, &element, false) == S_OK && header.TrackNumber.isSet;
  } else {
    const bool complete = ParseBlockHeader(header, &element);
    entry.hasTrack = header.TrackNumber.isSet;
    const uint64_t headerBytes = element.file->position - element.dataPos;
    if (complete && LacingOf(header.Flags.value) == CMkvLacing::None && headerBytes <= UINT8_MAX) {
      entry.headerKnown = true;
      entry.headerBytes = static_cast<uint8_t>(headerBytes);
      entry.flags = header.Flags.value;
      entry.timecode = static_cast<int16_t>(header.Timecode.value);
    }
  }
  entry.trackNumber = header.TrackNumber.value;
  return entry;
}

// The place of the element at `headerPos` among the run's blocks (which are in file order), or
// the run's size.
size_t Find(const CMkvClusterRun& run, uint64_t headerPos) {
  auto at = std::lower_bound(run.blocks.begin(), run.blocks.end(), headerPos,
                             [](const CMkvBlockEntry& e, uint64_t pos) { return e.headerPos < pos; });
  return at != run.blocks.end() && at->headerPos == headerPos ? static_cast<size_t>(at - run.blocks.begin())
                                                              : run.blocks.size();
}

}  // namespace

void PlaceOnBlock(CMkvElement& element, const CMkvBlockEntry& entry) {
  element.headerPos = entry.headerPos;
  element.dataPos = entry.dataPos;
  element.size.SetDefault(entry.size);
  element.id.SetDefault(entry.id);
}

CMkvClusterCache::CMkvClusterCache(size_t runs, size_t runBlocks, size_t summaries)
    : m_runs(std::max<size_t>(runs, 1)), m_runBlocks(std::max<size_t>(runBlocks, 1)), m_summaryCapacity(summaries) {}

void CMkvClusterCache::Clear() {
  for (CMkvClusterRun& run : m_runs) {
    run.serial = 0;
    run.followerSerial = 0;
    run.blocks.clear();
  }
  for (Gathering& gathering : m_gatherings) gathering.clusterPos = 0;
  m_summaryHeld = 0;
}

const CMkvClusterSummary* CMkvClusterCache::FindSummary(uint64_t clusterPos) const {
  size_t low = 0, high = m_summaryHeld;  // over the ring's places, oldest first
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const CMkvClusterSummary& at = m_summaries[(m_summaryOldest + mid) % m_summaries.size()];
    if (at.clusterPos == clusterPos) return &at;
    if (at.clusterPos < clusterPos)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

bool CMkvClusterCache::KnownBlocks(uint64_t clusterPos, uint64_t track,
                                   CMkvBlockEntry (&out)[CMkvClusterSummary::kFewBlocks], size_t& count) const {
  count = 0;
  const CMkvClusterSummary* found = FindSummary(clusterPos);
  if (!found) return false;
  const CMkvClusterSummary& summary = *found;
  if (!(summary.tracksPresent & (uint64_t{1} << (track % 64)))) return true;  // none of its blocks
  bool kept = false;
  for (size_t i = 0; i < summary.keptTracks && !kept; ++i) kept = summary.kept[i] == track;
  if (!kept) return false;  // many blocks there, or another track with the same bit
  for (size_t i = 0; i < summary.blockCount; ++i)
    if (summary.blocks[i].IsOf(track) && count < CMkvClusterSummary::kFewBlocks) out[count++] = summary.blocks[i];
  return true;
}

CMkvClusterCache::Gathering* CMkvClusterCache::GatheringFor(const CMkvElement& cluster, const CMkvElement& block,
                                                            bool firstBlock) {
  if (cluster.headerPos == 0) return nullptr;  // never a cluster's place (the EBML header is there)
  if (!firstBlock) {
    for (Gathering& gathering : m_gatherings)
      if (gathering.clusterPos == cluster.headerPos && gathering.next == block.headerPos) return &gathering;
    return nullptr;
  }
  Gathering* oldest = &m_gatherings[0];
  for (Gathering& gathering : m_gatherings) {
    if (gathering.clusterPos == cluster.headerPos) {  // walked from its start again: gathered anew
      oldest = &gathering;
      break;
    }
    if (gathering.lastUse < oldest->lastUse) oldest = &gathering;
  }
  *oldest = Gathering();
  oldest->clusterPos = cluster.headerPos;
  return oldest;
}

void CMkvClusterCache::Gather(Gathering& gathering, const CMkvBlockEntry& entry, bool readFailed) {
  if (readFailed || !entry.hasTrack) {
    gathering.broken = true;
    return;
  }
  Gathering::Track* track = nullptr;
  for (size_t i = 0; i < gathering.trackCount && !track; ++i)
    if (gathering.tracks[i].number == entry.trackNumber) track = &gathering.tracks[i];
  if (!track) {
    if (gathering.trackCount == Gathering::kTracks) {
      gathering.broken = true;
      return;
    }
    track = &gathering.tracks[gathering.trackCount++];
    track->number = entry.trackNumber;
  }
  if (track->count < CMkvClusterSummary::kFewBlocks) track->first[track->count] = entry;
  if (track->count < UINT32_MAX) ++track->count;
}

void CMkvClusterCache::Summarise(const Gathering& gathering) {
  if (m_summaryCapacity == 0) return;
  if (m_summaries.empty()) {
    try {
      m_summaries.resize(m_summaryCapacity);
    } catch (const std::bad_alloc&) {
      return;  // no summaries: the outputs walk
    }
  }
  CMkvClusterSummary summary;
  summary.clusterPos = gathering.clusterPos;
  for (size_t i = 0; i < gathering.trackCount; ++i) {
    const Gathering::Track& track = gathering.tracks[i];
    summary.tracksPresent |= uint64_t{1} << (track.number % 64);
    if (track.count > CMkvClusterSummary::kFewBlocks || summary.blockCount + track.count > CMkvClusterSummary::kBlocks)
      continue;
    summary.kept[summary.keptTracks++] = track.number;
    // In file order, as the outputs take them (the tracks were gathered in the order met).
    for (uint32_t b = 0; b < track.count; ++b) {
      size_t at = summary.blockCount++;
      for (; at > 0 && summary.blocks[at - 1].headerPos > track.first[b].headerPos; --at)
        summary.blocks[at] = summary.blocks[at - 1];
      summary.blocks[at] = track.first[b];
    }
  }
  const size_t capacity = m_summaries.size();
  if (m_summaryHeld > 0) {
    CMkvClusterSummary& newest = m_summaries[(m_summaryOldest + m_summaryHeld - 1) % capacity];
    if (newest.clusterPos == summary.clusterPos) {
      newest = summary;
      return;
    }
    if (newest.clusterPos > summary.clusterPos) return;
  }
  if (m_summaryHeld == capacity) {
    m_summaryOldest = (m_summaryOldest + 1) % capacity;
    --m_summaryHeld;
  }
  m_summaries[(m_summaryOldest + m_summaryHeld) % capacity] = summary;
  ++m_summaryHeld;
}

size_t CMkvClusterCache::HeldBytes() const {
  size_t bytes = 0;
  for (const CMkvClusterRun& run : m_runs) bytes += run.blocks.capacity() * sizeof(CMkvBlockEntry);
  return bytes;
}

const CMkvClusterRun* CMkvClusterCache::RunAt(const CMkvElement& cluster, const CMkvElement& block, size_t& index,
                                              size_t& hint, bool firstBlock) {
  if (hint < m_runs.size() && index < m_runs[hint].blocks.size()) {
    CMkvClusterRun& run = m_runs[hint];
    if (run.serial != 0 && run.clusterPos == cluster.headerPos && run.blocks[index].headerPos == block.headerPos) {
      run.lastUse = ++m_clock;
      return &run;
    }
  }
  auto holds = [&](CMkvClusterRun& run) {
    if (run.serial == 0 || run.clusterPos != cluster.headerPos || run.blocks.empty()) return false;
    if (block.headerPos < run.blocks.front().headerPos || block.headerPos > run.blocks.back().headerPos) return false;
    index = Find(run, block.headerPos);
    return index < run.blocks.size();
  };
  auto found = [&](size_t i) -> const CMkvClusterRun* {
    hint = i;
    m_runs[i].lastUse = ++m_clock;
    return &m_runs[i];
  };
  CMkvClusterRun* previous = hint < m_runs.size() ? &m_runs[hint] : nullptr;
  if (previous && holds(*previous)) return found(hint);
  if (previous && previous->followerSerial != 0 && m_runs[previous->follower].serial == previous->followerSerial &&
      holds(m_runs[previous->follower]))
    return found(previous->follower);
  for (size_t i = 0; i < m_runs.size(); ++i)
    if (holds(m_runs[i])) return found(i);
  auto oldest = std::min_element(m_runs.begin(), m_runs.end(),
                                 [](const CMkvClusterRun& a, const CMkvClusterRun& b) { return a.lastUse < b.lastUse; });
  CMkvClusterRun& run = *oldest;
  try {
    run.blocks.reserve(m_runBlocks);  // once per run: the list is reused for every later walk
  } catch (const std::bad_alloc&) {
    run.serial = 0;
    run.blocks.clear();
    return nullptr;
  }
  // The caller steps on from the run it had (its last block lies before `block`, in the same
  // cluster): the new run follows it. Checked before the walk, which may reuse that very run.
  const bool follows = previous && previous->serial != 0 && previous != &run && !previous->clusterEnds &&
                       previous->clusterPos == cluster.headerPos && !previous->blocks.empty() &&
                       previous->blocks.back().headerPos < block.headerPos;
  Walk(run, cluster, block, firstBlock);
  const size_t at = static_cast<size_t>(oldest - m_runs.begin());
  if (follows) {
    previous->follower = at;
    previous->followerSerial = run.serial;
  }
  run.followerSerial = 0;
  hint = at;
  run.lastUse = ++m_clock;
  index = 0;
  return &run;
}

void CMkvClusterCache::Walk(CMkvClusterRun& run, const CMkvElement& cluster, const CMkvElement& block,
                            bool firstBlock) {
  CMkvFile* file = block.file;
  Gathering* gathering = GatheringFor(cluster, block, firstBlock);
  if (gathering) gathering->lastUse = ++m_clock;
  // The run keeps what the reader failed while it was walked; what the file held before stays.
  const HRESULT before = file->TakeReadFailure();
  run.serial = ++m_serial;
  run.clusterPos = cluster.headerPos;
  run.blocks.clear();
  run.clusterEnds = false;
  HRESULT failure = S_OK;
  CMkvElement element(block);
  for (;;) {
    run.blocks.push_back(EntryOf(element));  // within the reserved room: never throws
    // A header read with a failure (its own, or its element header's) is read again by the output
    // that takes the block, as it would be without the walk.
    const HRESULT read = file->TakeReadFailure();
    if (FAILED(read)) {
      run.blocks.back().headerKnown = false;
      if (SUCCEEDED(failure)) failure = read;
    }
    if (gathering) Gather(*gathering, run.blocks.back(), FAILED(read));
    if (!NextBlockSibling(&element)) {
      run.clusterEnds = true;
      break;
    }
    if (run.blocks.size() == m_runBlocks || element.headerPos - run.blocks.front().headerPos >= kMaxRunSpan) {
      run.following = CMkvBlockEntry();
      run.following.headerPos = element.headerPos;
      run.following.dataPos = element.dataPos;
      run.following.size = element.size.value;
      run.following.id = element.id.value;
      break;
    }
  }
  const HRESULT last = file->TakeReadFailure();
  run.readFailure = SUCCEEDED(failure) ? last : failure;
  file->NoteReadFailure(before);
  if (gathering) {
    if (FAILED(last)) gathering->broken = true;
    if (run.clusterEnds) {
      if (!gathering->broken) Summarise(*gathering);
      gathering->clusterPos = 0;
    } else {
      gathering->next = run.following.headerPos;
    }
  }
}
