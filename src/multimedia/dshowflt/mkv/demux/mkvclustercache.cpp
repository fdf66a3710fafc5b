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

CMkvClusterCache::CMkvClusterCache(size_t runs, size_t runBlocks)
    : m_runs(std::max<size_t>(runs, 1)), m_runBlocks(std::max<size_t>(runBlocks, 1)) {}

void CMkvClusterCache::Clear() {
  for (CMkvClusterRun& run : m_runs) {
    run.serial = 0;
    run.followerSerial = 0;
    run.blocks.clear();
  }
}

size_t CMkvClusterCache::HeldBytes() const {
  size_t bytes = 0;
  for (const CMkvClusterRun& run : m_runs) bytes += run.blocks.capacity() * sizeof(CMkvBlockEntry);
  return bytes;
}

const CMkvClusterRun* CMkvClusterCache::RunAt(const CMkvElement& cluster, const CMkvElement& block, size_t& index,
                                              size_t& hint) {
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
  Walk(run, cluster, block);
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

void CMkvClusterCache::Walk(CMkvClusterRun& run, const CMkvElement& cluster, const CMkvElement& block) {
  CMkvFile* file = block.file;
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
}
