// The reading state of one output: a file cursor of its own and the walk over the clusters that
// finds, one at a time and in file order, the blocks of the output's track. Which block elements
// a cluster holds, and their tracks, comes from the cluster cache the outputs share (each header
// is read once for all of them); only the blocks of the output's own track are read whole. Blocks
// of other tracks are never read beyond their header.
#pragma once

#include <cstdint>
#include <memory>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvblocktiming.h"
#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvclustercache.h"
#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"

class CMkvReadingState {
 public:
  CMkvReadingState() = default;
  CMkvReadingState(const CMkvReadingState&) = delete;
  CMkvReadingState& operator=(const CMkvReadingState&) = delete;

  // Opens a cursor of its own over `root`'s data and stands at the first block of the first
  // cluster. `source` (not owned, may be null) is asked whether it is stopped. E_UNEXPECTED when
  // the data has no Segment or the Segment no Cluster; E_OUTOFMEMORY.
  HRESULT Init(CMkvFileRoot* root, uint64_t trackNumber, const MKVSourceDelivery* source);

  // Walks on until the queue holds the track's next block (at most one is queued per call) or
  // the data is exhausted. Returns the number of queued records; 0 means no more data, or that
  // the source is stopped (checked before every step).
  int FillQueue();

  // The oldest queued record, now owned by the caller; null when the queue is empty.
  std::unique_ptr<CMkvBlock> TakeBlock();
  // Hands a taken record back once done with it: the next block read reuses it (and its frame
  // list's memory) instead of allocating a record of its own.
  void GiveBack(std::unique_ptr<CMkvBlock> rec);

  // Start, end and frame duration of a record just taken from the queue, relative to the file's
  // start time (ComputeBlockTimes). Without a BlockDuration or a DefaultDuration the end is the
  // start of the track's next block, which this queues (it stays queued).
  CMkvBlockTimes TimesOf(const CMkvBlock& taken);

  // Where the walk stands in the file: the block element it looks at next (the start of its
  // cluster once it has stepped past the cluster's last block); UINT64_MAX once the data is
  // exhausted. Outputs served earliest first by it stay together in the file, so that the file
  // is read once, front to back, instead of in stretches far apart.
  uint64_t FilePosition() const;

  // Declared in ownership order: each element points to the one above it (`child` to `cluster`,
  // `cluster` to `segment`, `segment` to `wholeFile`) and all read through `cursor`, so they are
  // destroyed bottom up.
  std::unique_ptr<CMkvFileClone> cursor;
  std::unique_ptr<CMkvElement> wholeFile;
  std::unique_ptr<CMkvElement> segment;
  std::unique_ptr<CMkvElement> cluster;  // null once the data is exhausted
  std::unique_ptr<CMkvElement> child;    // the current SimpleBlock or BlockGroup, or null
  CMkvCluster clusterInfo;               // the current cluster's Timecode
  CMkvBlockList blockQueue;              // first in, first out; owned records of this track

  // The cache shared with the other outputs (not owned; it must outlive the walk); without one the
  // walk keeps a small one of its own.
  CMkvClusterCache* clusters = nullptr;

  // Whether queued blocks leave their frames in place (CMkvBlock::framesAt) for the taker to read;
  // otherwise they hold them read.
  bool framesInPlace = false;

  uint64_t trackNumber = 0;                   // TrackNumber of the output's track
  LONGLONG defaultFrameDuration = 0;          // the track's DefaultDuration, 100 ns; 0 without one
  LONGLONG lastFrameDuration = 0;             // of the last block timed from the data; 0 before
  const MKVSourceDelivery* source = nullptr;  // not owned

  // Moves `cluster` to the next Cluster of the segment as the walk does (also out of a cluster of
  // unknown size); false, with `cluster` null, at the end of the data. The cluster index of a file
  // without Cues steps through the clusters with it.
  bool NextCluster();

 private:
  bool Stopped() const { return source && source->IsStopped(); }
  CMkvClusterCache* Clusters();
  // Steps through the cluster run holding `child`, queueing the first block of this track met;
  // `child` then stands on the element behind it (null at the end of the cluster).
  void TakeFromRun(const CMkvClusterRun& run, size_t index);
  // Moves `child` to the element behind the last one of `run` (null at the end of the cluster).
  void StepPast(const CMkvClusterRun& run);
  // Notes that `child` stands on the first block element of `cluster` (or that there is none).
  void EnterCluster();
  void TakeChildIfOurs();
  // Takes the block `child` stands on when the cluster's summary named it (the walk goes from one
  // of the track's blocks to the next, then past the cluster); false when `child` stands
  // elsewhere (the summary does not apply).
  bool TakeKnownNext();
  void TakeChild();
  void TakeKnownBlock(const CMkvBlockEntry& entry);
  void Queue(std::unique_ptr<CMkvBlock> rec);

  std::unique_ptr<CMkvClusterCache> m_ownClusters;
  std::unique_ptr<CMkvBlock> m_spare;  // a record given back, emptied
  size_t m_runHint = 0;     // the run this walk used last (CMkvClusterCache::RunAt)
  size_t m_runIndex = 0;    // and the place of `child` in it, when it stands in it
  uint64_t m_runNoted = 0;  // serial of the last run whose read failure this walk took on
  // Where the walk entered its cluster: the cluster and its first block element (0 for none), so
  // that a walk from that element sums the cluster up (CMkvClusterCache::RunAt).
  uint64_t m_enteredCluster = 0;
  uint64_t m_firstBlock = 0;
  // The track's blocks in the current cluster, from its summary (CMkvClusterCache::KnownBlocks),
  // and the next one to take.
  uint64_t m_knownCluster = 0;
  size_t m_knownCount = 0;
  size_t m_knownNext = 0;
  CMkvBlockEntry m_known[CMkvClusterSummary::kFewBlocks];
};
