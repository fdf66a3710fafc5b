// An output's walk over the clusters: the blocks of its own track in file order with their
// times, other tracks' blocks skipped unread, clusters of unknown size, top-level elements and
// damage between and inside clusters, and a stopped source.
#include "mkv/demux/mkvreadingstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"
#include "support/test_source.h"

using namespace ebml_test;
using test_support::MemoryReader;
using test_support::TestSource;

namespace {

Bytes Frame(uint8_t tag, size_t n = 8) { return Bytes(n, tag); }

Bytes Key(uint64_t track, int16_t timecode, uint8_t tag) {
  return SimpleBlock({track, timecode, kKeyFrame, Lacing::None, {Frame(tag)}});
}
Bytes Delta(uint64_t track, int16_t timecode, uint8_t tag) {
  return SimpleBlock({track, timecode, 0, Lacing::None, {Frame(tag)}});
}

// A Matroska file with two tracks and the given segment children behind its headers.
struct File {
  // `cutAtEnd`: so many bytes of the end are missing (the elements there claim more than the data).
  explicit File(const std::vector<Bytes>& body, uint64_t timecodeScale = 1000000, size_t cutAtEnd = 0)
      : data(Cut(Build(body, timecodeScale), cutAtEnd)), reader(data), root(&reader, true) {
    root.readAhead = false;  // the reader calls are the walk's own
    opened = root.Open();
  }
  static Bytes Cut(const Bytes& whole, size_t cutAtEnd) { return Truncate(whole, whole.size() - cutAtEnd); }
  static Bytes Build(const std::vector<Bytes>& body, uint64_t timecodeScale) {
    std::vector<Bytes> children{Info(timecodeScale),
                                Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_VORBIS", 48000, 2)})};
    children.insert(children.end(), body.begin(), body.end());
    return ebml_test::Cat({EbmlHeader(), Segment(children)});
  }
  Bytes data;
  MemoryReader reader;
  CMkvFileRoot root;
  HRESULT opened;
};

struct Delivered {
  uint8_t tag;  // the first byte of the first frame
  size_t frames;
  bool key;
  LONGLONG start, end;
  bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  return os << "{tag " << int(d.tag) << ", " << d.frames << " frames, key " << d.key << ", " << d.start << ".."
            << d.end << "}";
}

std::vector<Delivered> Walk(File& file, uint64_t track, const MKVSourceDelivery* source = nullptr) {
  std::vector<Delivered> out;
  CMkvReadingState state;
  EXPECT_EQ(state.Init(&file.root, track, source), S_OK);
  while (state.FillQueue() > 0 && out.size() < 1000) {
    std::unique_ptr<CMkvBlock> rec = state.TakeBlock();
    CMkvBlockTimes t = state.TimesOf(*rec);
    const CMkvByteArray& first = rec->frames.front();
    out.push_back({first.size() ? first.data()[0] : uint8_t(0), rec->frames.size(), rec->IsKeyFrame(), t.start, t.end});
  }
  return out;
}

std::vector<uint8_t> Tags(const std::vector<Delivered>& walked) {
  std::vector<uint8_t> tags;
  for (const auto& d : walked) tags.push_back(d.tag);
  return tags;
}

const Bytes kCues = Master(ids::Cues, {Master(ids::CuePoint, {Uint(ids::CueTime, 0)})});
const Bytes kTags = Master(ids::Tags, {Uint(0x63C0, 1)});

// A block as the outputs take it, its frames left in place.
struct TakenBlock {
  int64_t timecode;
  uint8_t flags;
  bool key;
  std::vector<std::pair<uint64_t, uint64_t>> frames;  // position, size
  bool operator==(const TakenBlock&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TakenBlock& b) {
  os << "{time " << b.timecode << ", flags " << int(b.flags) << ", key " << b.key << ", frames";
  for (const auto& [at, size] : b.frames) os << " " << at << "+" << size;
  return os << "}";
}
TakenBlock Taken(const CMkvBlock& rec) {
  TakenBlock b{rec.Timecode.value, rec.Flags.value, rec.IsKeyFrame(), {}};
  for (const CMkvFrameAt& at : rec.framesAt) b.frames.emplace_back(at.position, at.size);
  return b;
}

// Track 1's blocks as a reading state with frames left in place takes them, through `cache`
// (the state's own when null).
std::vector<TakenBlock> TakeInPlace(File& file, CMkvClusterCache* cache) {
  CMkvReadingState state;
  EXPECT_EQ(state.Init(&file.root, 1, nullptr), S_OK);
  state.framesInPlace = true;
  state.clusters = cache;
  std::vector<TakenBlock> out;
  while (state.FillQueue() > 0 && out.size() < 1000) {
    std::unique_ptr<CMkvBlock> rec = state.TakeBlock();
    out.push_back(Taken(*rec));
    state.GiveBack(std::move(rec));
  }
  return out;
}

// Track 1's blocks read whole, element by element, each on its own: what the walk must match.
std::vector<TakenBlock> ReadEachBlock(File& file) {
  std::vector<TakenBlock> out;
  CMkvReadingState walk;  // only for its cursor and its way from cluster to cluster
  EXPECT_EQ(walk.Init(&file.root, 1, nullptr), S_OK);
  do {
    for (std::unique_ptr<CMkvElement> block = FirstBlockChild(walk.cluster.get()); block;) {
      CMkvBlock rec;
      if (block->id.value == mkvblockid::BlockGroup) {
        ParseBlockGroup(rec, block.get(), true, true);
      } else {
        ParseBlock(rec, block.get(), true, true);
        rec.ApplySimpleBlockKeyFrameRule();
      }
      if (rec.TrackNumber.isSet && rec.TrackNumber.value == 1 && rec.FrameCount() > 0) out.push_back(Taken(rec));
      if (!NextBlockSibling(block.get())) break;
    }
  } while (walk.NextCluster());
  return out;
}

}  // namespace

// The outputs take most blocks from what the shared walk read of their headers, without reading
// them again: every shape of block header, cut, laced, in a group, or claiming more than the
// data holds, gives the record a whole read gives, through runs of any size and with reads that
// fail part way.
TEST(ReadingState, BlocksTakenFromTheWalkAreThoseReadWhole) {
  const Bytes longTrackNumber = Element(ids::SimpleBlock, Cat({{0x40, 0x01, 0, 5, 0x80}, Frame(0x20)}));
  const Bytes headerOnly = Element(ids::SimpleBlock, {0x81, 0, 6, 0x80});
  const std::vector<Bytes> cut = {Element(ids::SimpleBlock, {0x81}), Element(ids::SimpleBlock, {0x81, 0}),
                                  Element(ids::SimpleBlock, {0x81, 0, 7})};
  const Bytes laced = SimpleBlock({1, 8, kKeyFrame, Lacing::Xiph, {Frame(0x21, 3), Frame(0x22, 5)}});
  const Bytes group = BlockGroup({{1, 9, 0, Lacing::None, {Frame(0x23)}}, 4, {-1}});
  std::vector<Bytes> first = {Key(1, 0, 0x10), Key(2, 0, 0x30), Delta(1, -5, 0x11), longTrackNumber, headerOnly};
  first.insert(first.end(), cut.begin(), cut.end());
  first.insert(first.end(), {laced, Key(2, 1, 0x31), group, Delta(1, 12, 0x12)});
  // The last block of the file claims 8 bytes more than there are.
  File file({Cluster(0, first), Cluster(100, {Key(2, 0, 0x32), Key(1, 3, 0x13)}),
             Cluster(200, {SimpleBlock({1, 10, kKeyFrame, Lacing::None, {Frame(0x14, 16)}})})},
            1000000, 8);
  ASSERT_EQ(file.opened, S_OK);
  const std::vector<TakenBlock> whole = ReadEachBlock(file);
  ASSERT_EQ(whole.size(), 9u);

  struct Case {
    const char* name;
    size_t runs, runBlocks;  // 0: the reading state's own cache
    std::optional<LONGLONG> failFrom;
    int failures = -1;  // of the reads from failFrom on; negative: all of them
  };
  const LONGLONG middle = static_cast<LONGLONG>(whole[6].frames[0].first) - 1;  // a block's flags
  for (const Case& c : {Case{"own cache", 0, 0, {}}, Case{"runs of 1", 1, 1, {}}, Case{"2 runs of 3", 2, 3, {}},
                        Case{"default runs", CMkvClusterCache::kDefaultRuns, CMkvClusterCache::kDefaultRunBlocks, {}},
                        Case{"failing reads", 2, 3, middle}, Case{"a read failing once", 2, 3, middle, 1}}) {
    SCOPED_TRACE(c.name);
    std::optional<CMkvClusterCache> cache;
    if (c.runs) cache.emplace(c.runs, c.runBlocks);
    file.reader.failFrom = c.failFrom;
    file.reader.failuresLeft = -1;
    // Reads that keep failing fail the same for a whole read; one that fails once is read again.
    const std::vector<TakenBlock> want = c.failFrom && c.failures < 0 ? ReadEachBlock(file) : whole;
    file.reader.failuresLeft = c.failures;
    EXPECT_EQ(TakeInPlace(file, cache ? &*cache : nullptr), want);
  }
  file.reader.failFrom.reset();
  file.reader.failuresLeft = -1;
}

// Interleaved tracks: each output gets its own blocks in order, with key frames and times, and
// the frames of the other track are never read.
TEST(ReadingState, EachTrackGetsItsOwnBlocks) {
  File file({Cluster(0, {Key(1, 0, 0x10), Key(2, 0, 0x20), Delta(1, 40, 0x11), Key(2, 21, 0x21)}),
             Cluster(80, {Delta(1, 0, 0x12), Key(2, -17, 0x22)})});
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(Walk(file, 1), (std::vector<Delivered>{{0x10, 1, true, 0, 400000},
                                                  {0x11, 1, false, 400000, 800000},
                                                  {0x12, 1, false, 800000, 1200000}}));  // the last: as long as the one before

  file.reader.calls.clear();
  EXPECT_EQ(Walk(file, 2), (std::vector<Delivered>{{0x20, 1, true, 0, 210000},
                                                  {0x21, 1, true, 210000, 630000},
                                                  {0x22, 1, true, 630000, 1050000}}));
  // No read touched a frame of track 1 (the 8 bytes behind each of its block headers).
  for (uint8_t tag : {0x10, 0x11, 0x12}) {
    auto at = std::search_n(file.data.begin(), file.data.end(), 8, tag);
    ASSERT_NE(at, file.data.end());
    const LONGLONG begin = at - file.data.begin();
    for (const auto& c : file.reader.calls) EXPECT_FALSE(c.position < begin + 8 && c.position + c.length > begin);
  }
}

// What lies between and around the blocks: top-level elements between clusters, a cluster with
// only another track's blocks, an empty cluster, CRC-32 and Void children, BlockGroups.
TEST(ReadingState, StepsOverEverythingElse) {
  File file({Cluster(0, {Key(1, 0, 0x10)}), kCues, kTags, Cluster(100, {Key(2, 0, 0x20), Key(2, 20, 0x21)}),
             Cluster(200, {}),
             Element(ids::Cluster, Cat({Binary(ids::CRC32, {1, 2, 3, 4}), Uint(ids::Timecode, 300),
                                        Binary(ids::Void, {0, 0}), Uint(ids::Position, 5),
                                        BlockGroup({{1, 10, 0, Lacing::None, {Frame(0x11)}}, 40, {-10}}),
                                        Binary(ids::Void, {0})})),
             kTags});
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(Walk(file, 1), (std::vector<Delivered>{{0x10, 1, true, 0, 3100000},
                                                  {0x11, 1, false, 3100000, 3500000}}));
}

// Clusters whose size is unknown reach to the end of the data; the walk still ends each of them
// at the next cluster and goes on there, with each block timed by its own cluster.
TEST(ReadingState, ClustersOfUnknownSize) {
  File file({Cluster(0, {Key(1, 0, 0x10), Key(2, 0, 0x20), Delta(1, 40, 0x11)}, true),
             Cluster(80, {Delta(1, 0, 0x12), Key(2, 5, 0x21)}, true),
             Cluster(160, {Key(2, 0, 0x22)}), kCues, Cluster(240, {Key(1, 0, 0x13)}, true)});
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(Walk(file, 1), (std::vector<Delivered>{{0x10, 1, true, 0, 400000},
                                                  {0x11, 1, false, 400000, 800000},
                                                  {0x12, 1, false, 800000, 2400000},
                                                  {0x13, 1, true, 2400000, 4000000}}));
  EXPECT_EQ(Tags(Walk(file, 2)), (std::vector<uint8_t>{0x20, 0x21, 0x22}));
}

// An unreadable header inside a cluster gives up the rest of that cluster; damage between
// clusters is skipped up to the next cluster; a block whose lace does not fit is dropped whole.
TEST(ReadingState, DamageCostsOnlyWhatIsDamaged) {
  Bytes badLace = Element(ids::SimpleBlock, Cat({{0x81, 0, 30, 0x82, 1, 200}, Frame(0x66, 20)}));
  File file({Cluster(0, {Key(1, 0, 0x10), Bytes{0x00, 0x00, 0x00}, Key(1, 10, 0x99)}),
             Cluster(100, {Key(1, 0, 0x11), badLace, Key(1, 40, 0x12)}),
             Bytes{0x00, 0x1F, 0x43, 0x00, 0x42},  // no header, and a false start of a Cluster ID
             Cluster(200, {Key(1, 0, 0x13)})});
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(Tags(Walk(file, 1)), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
}

TEST(ReadingState, TimesOfBlocks) {
  // The file starts at cluster 5000: times count from there. Negative relative timecodes,
  // a BlockDuration, a B-frame order (the next block is earlier) and a laced block.
  File file({Cluster(5000, {Key(1, -40, 0x10), Delta(1, 80, 0x11), Delta(1, 0, 0x12),
                            SimpleBlock({1, 40, kKeyFrame, Lacing::Xiph, {Frame(0x13), Frame(0x14), Frame(0x15), Frame(0x16)}})}),
             Cluster(5200, {BlockGroup({{1, -20, 0, Lacing::None, {Frame(0x17)}}, 60, {}})})});
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(file.root.GetStartTime(), 50000000);
  EXPECT_EQ(Walk(file, 1), (std::vector<Delivered>{
                               {0x10, 1, true, -400000, 800000},   // ends where the next block starts
                               {0x11, 1, false, 800000, 2000000},  // the next block is earlier: the last duration
                               {0x12, 1, false, 0, 400000},
                               {0x13, 4, true, 400000, 1800000},   // ends at the next cluster's block
                               {0x17, 1, true, 1800000, 2400000},  // BlockDuration 60, also the last
                           }));
}

TEST(ReadingState, TimesFollowTheTimecodeScale) {
  // 20832 ns per tick: 48 ticks are 999936 ns.
  File file({Cluster(0, {Key(1, 0, 0x10), Key(1, 48, 0x11)})}, 20832);
  ASSERT_EQ(file.opened, S_OK);
  EXPECT_EQ(Walk(file, 1), (std::vector<Delivered>{{0x10, 1, true, 0, 9999}, {0x11, 1, true, 9999, 19998}}));
}

// A stopped source takes no block from the file; once started again the walk goes on.
TEST(ReadingState, AStoppedSourceStopsTheWalk) {
  File file({Cluster(0, {Key(2, 0, 0x20), Key(2, 1, 0x21), Key(1, 2, 0x10)}), Cluster(100, {Key(1, 0, 0x11)})});
  ASSERT_EQ(file.opened, S_OK);
  TestSource source(STATE_STARTED);
  CMkvReadingState state;
  ASSERT_EQ(state.Init(&file.root, 1, &source), S_OK);
  source.m_state = STATE_STOPPED;
  file.reader.calls.clear();
  EXPECT_EQ(state.FillQueue(), 0);
  EXPECT_TRUE(file.reader.calls.empty());

  source.m_state = STATE_PAUSED;
  ASSERT_EQ(state.FillQueue(), 1);
  EXPECT_EQ(state.TakeBlock()->frames.front().data()[0], 0x10);
  ASSERT_EQ(state.FillQueue(), 1);
  EXPECT_EQ(state.FillQueue(), 1);  // a queued block stays until it is taken
  EXPECT_EQ(state.TakeBlock()->frames.front().data()[0], 0x11);
  EXPECT_EQ(state.FillQueue(), 0);
  EXPECT_FALSE(state.cluster);
  EXPECT_EQ(state.FillQueue(), 0);  // and stays at the end
}

TEST(ReadingState, NeedsAClusterToStart) {
  File noCluster({kCues});
  CMkvReadingState state;
  EXPECT_EQ(state.Init(&noCluster.root, 1, nullptr), E_UNEXPECTED);

  MemoryReader reader(Cat({EbmlHeader(), Info()}));  // no Segment at all
  CMkvFileRoot root(&reader, true);
  CMkvReadingState other;  // its cursor must go before the reader it holds
  EXPECT_EQ(other.Init(&root, 1, nullptr), E_UNEXPECTED);
}
