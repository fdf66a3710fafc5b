// The block elements of the clusters, found once and shared by every output: walking a cluster
// (each element's header, each block's track number) is done by whichever output comes first,
// and the others take their own track's blocks from what it found, instead of each reading every
// header of every track.
//
// What is kept is bounded: a fixed number of runs of a fixed number of block elements each (a run
// is one stretch of a cluster's blocks). An output that lies further behind than the runs reach
// (one track's blocks stored far from the others') walks its stretch again: it costs time, never
// memory, and gives the same blocks. A fixed number of cluster summaries besides spares an output
// whose track has only a few blocks per cluster (subtitles) that walk.
//
// Not thread-safe: the outputs read under the core's read lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mkv/ebml/mkvelement.h"
#include "platform/win32.h"

// One SimpleBlock or BlockGroup element as the walk found it.
struct CMkvBlockEntry {
  uint64_t headerPos = 0;
  uint64_t dataPos = 0;
  uint64_t size = 0;
  uint64_t trackNumber = 0;  // meaningful with hasTrack only
  uint32_t id = 0;
  // False when the block's header names no track (damaged), or a BlockGroup's children could not
  // be read: such an element belongs to no output.
  bool hasTrack = false;
  // True for a SimpleBlock of one unlaced frame whose whole header the walk read without a reader
  // failure: its time and flags are these, its frame lies headerBytes behind dataPos, and the
  // output that takes it needs to read nothing but the frame.
  bool headerKnown = false;
  uint8_t headerBytes = 0;
  uint8_t flags = 0;
  int16_t timecode = 0;

  bool IsOf(uint64_t track) const { return hasTrack && trackNumber == track; }
};

// Consecutive block elements of one cluster, in file order.
struct CMkvClusterRun {
  uint64_t clusterPos = 0;  // headerPos of the cluster
  std::vector<CMkvBlockEntry> blocks;
  bool clusterEnds = false;  // no block element follows the last one in the cluster
  // Otherwise the block element behind the last one (only its place is meaningful): where an
  // output that steps past the run goes on, without reading that element's header again.
  CMkvBlockEntry following;
  // The first failure the reader reported while the run was walked: every output that takes
  // blocks from the run reports it, as each did when it read the headers itself.
  HRESULT readFailure = S_OK;
  uint64_t serial = 0;   // tells runs apart: 0 for none, new for every run walked
  uint64_t lastUse = 0;  // for the least-recently-used choice
  // The run walked from the element behind this run's last one, when one was (its place among
  // the runs and its serial, which tells whether it is still that run): the outputs that step
  // past this run find theirs there at once instead of looking through every run.
  size_t follower = 0;
  uint64_t followerSerial = 0;
};

// What one complete walk of a cluster found: the tracks with blocks in it, and every block of the
// tracks that have only a few there. An output that lies far behind the others (a subtitle track
// asked for only now and then) goes from it straight to its own blocks, or past the cluster,
// instead of walking every header of every track again, and the bytes of the others' frames are
// not read a second time.
struct CMkvClusterSummary {
  static constexpr size_t kFewBlocks = 2;  // a track with at most this many blocks is kept whole
  static constexpr size_t kBlocks = 4;     // the blocks kept, of all such tracks together
  uint64_t clusterPos = 0;                 // headerPos of the cluster; 0 for an empty slot
  uint64_t tracksPresent = 0;              // bit (track % 64) of every track with a block there
  uint8_t keptTracks = 0;                  // tracks whose every block is in `blocks`
  uint8_t blockCount = 0;
  uint64_t kept[kBlocks] = {};             // their numbers
  CMkvBlockEntry blocks[kBlocks];          // in file order
};

class CMkvClusterCache {
 public:
  // 64 runs of 32 blocks: 96 KiB at most. Short runs keep the walk close to where the outputs
  // read their own frames, so both are served by the reader's cached windows; with runs of 512
  // blocks the walk ran megabytes ahead and the file was read twice over (bench/core_pull, the
  // 4-track file: 3.1 GB of reads for 1.26 GB). Outputs that stand together (pulled by time)
  // share one or two runs; the rest is room for outputs that lag. Outputs pulled by sample counts
  // drift apart by as much as the file, and 8 times the runs gave them nothing measurable: what
  // they cost is the reads far apart, not the walk.
  static constexpr size_t kDefaultRuns = 64;
  static constexpr size_t kDefaultRunBlocks = 32;
  // A run also ends where its blocks span this many bytes (large frames), so that the walk keeps
  // within a fraction of a read window of the frames still to be read. An output whose blocks
  // lie alone (the other tracks' far away) walks and reads by itself and may be left only a
  // window or two of its own; with the walk 32 large frames ahead, its frames fell out of them
  // before they were read and went to the file one by one.
  static constexpr uint64_t kMaxRunSpan = 64 * 1024;
  // The clusters summed up last, in file order (CMkvClusterSummary, about 250 bytes each: 128 KiB
  // once a cluster is summed up): an output lagging by as many clusters (minutes of a typical
  // file) finds every one ahead of it summed up; one lagging further walks as before.
  static constexpr size_t kDefaultSummaries = 512;

  // `summaries` 0: no cluster is summed up (a walk alone, which never comes back to one).
  explicit CMkvClusterCache(size_t runs = kDefaultRuns, size_t runBlocks = kDefaultRunBlocks,
                            size_t summaries = kDefaultSummaries);
  CMkvClusterCache(const CMkvClusterCache&) = delete;
  CMkvClusterCache& operator=(const CMkvClusterCache&) = delete;

  // The run holding the block element `block` (a SimpleBlock or BlockGroup child of `cluster`),
  // and in `index` its place there. When no run holds it, a run is walked from it (through the
  // elements' file: its position moves) in place of the least recently used one. Null only when
  // there is no memory for a run. The run stays valid until the next call. `hint` (the caller's,
  // kept from call to call) names the run the caller had last: looked at first; `index`, when it
  // comes in naming `block`'s place in that run, spares the search for it.
  // `firstBlock` says that `block` is the cluster's first block element: a walk from it, and the
  // walks that go on from where it stopped, sum the cluster up (KnownBlocks).
  const CMkvClusterRun* RunAt(const CMkvElement& cluster, const CMkvElement& block, size_t& index, size_t& hint,
                              bool firstBlock = false);

  // Every block of `track` in the cluster at `clusterPos`, when a complete walk of the cluster
  // summed it up and the track has few blocks there: true, with `count` (0 for none) entries in
  // `out`, in file order. False when the cluster is not known so (walk it).
  bool KnownBlocks(uint64_t clusterPos, uint64_t track, CMkvBlockEntry (&out)[CMkvClusterSummary::kFewBlocks],
                   size_t& count) const;

  // Forgets every run and summary.
  void Clear();
  // Forgets the summaries (the outputs were repositioned).
  void ForgetSummaries() { m_summaryHeld = 0; }

  // Bytes held by the runs' block lists; never more than MaxBytes().
  size_t HeldBytes() const;
  size_t MaxBytes() const { return m_runs.size() * m_runBlocks * sizeof(CMkvBlockEntry); }
  // How many runs were walked so far (for tests and benchmarks).
  uint64_t RunsWalked() const { return m_serial; }

 private:
  // A summary being gathered: the walks of one cluster so far, from its first block element to
  // `next`, the element the walk that goes on must start at.
  struct Gathering {
    static constexpr size_t kTracks = 16;  // more tracks in one cluster: not summed up
    struct Track {
      uint64_t number = 0;
      uint32_t count = 0;
      CMkvBlockEntry first[CMkvClusterSummary::kFewBlocks];
    };
    uint64_t clusterPos = 0;  // 0: free
    uint64_t next = 0;
    uint64_t lastUse = 0;
    size_t trackCount = 0;
    Track tracks[kTracks];
    bool broken = false;  // a damaged block, a failed read or too many tracks: never summed up
  };
  // 2 clusters gathered at once: the outputs walking ahead, and one lagging output walking again.
  static constexpr size_t kGatherings = 2;

  // Fills `run` with the block elements from `block` on.
  void Walk(CMkvClusterRun& run, const CMkvElement& cluster, const CMkvElement& block, bool firstBlock);
  Gathering* GatheringFor(const CMkvElement& cluster, const CMkvElement& block, bool firstBlock);
  static void Gather(Gathering& gathering, const CMkvBlockEntry& entry, bool readFailed);
  void Summarise(const Gathering& gathering);

  std::vector<CMkvClusterRun> m_runs;
  size_t m_runBlocks;
  uint64_t m_serial = 0;
  uint64_t m_clock = 0;
  // A ring of summaries in file order: m_summaryHeld from m_summaryOldest on. A cluster summed up
  // before the newest one (by an output walking behind the others) is not kept: those ahead of it
  // need no summary.
  const CMkvClusterSummary* FindSummary(uint64_t clusterPos) const;
  size_t m_summaryCapacity;
  size_t m_summaryOldest = 0;
  size_t m_summaryHeld = 0;
  std::vector<CMkvClusterSummary> m_summaries;  // m_summaryCapacity of them, allocated with the first
  Gathering m_gatherings[kGatherings];
};

// Describes the element of `entry` in `element` (whose parent is the entry's cluster).
void PlaceOnBlock(CMkvElement& element, const CMkvBlockEntry& entry);
