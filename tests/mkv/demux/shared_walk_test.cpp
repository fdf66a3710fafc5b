// The shared cluster walk on built files: outputs pulled in any order, and with a cache too small
// for the way the file interleaves its tracks, get exactly what each gets alone, and the cache
// never holds more than its bound (the pull of the worst interleaving does not make it grow). An
// output far behind the others goes through the clusters they summed up without walking them.
#include "mkv/demux/shared_walk_test.h"

#include "mkv/demux/demux_fixture.h"
#include "support/memory_reader.h"

using namespace demux_test;
using namespace ebml_test;

namespace {

// The worst case for a shared walk: track 2's blocks all lie in the last cluster, behind 40
// clusters of track 1 (and a subtitle track 3 in between) covering the same time, so the output
// of track 2 runs the whole file ahead of track 1 for its first block. Lacing, a BlockGroup and a
// damaged block are mixed in.
Bytes FarApartTracks() {
  std::vector<Bytes> clusters;
  for (int c = 0; c < 40; ++c) {
    std::vector<Bytes> blocks;
    for (int b = 0; b < 25; ++b) {
      const auto tag = static_cast<uint8_t>(c * 25 + b);
      blocks.push_back(Simple(1, static_cast<int16_t>(b * 40), b == 0, Frame(tag, 3 + b)));
    }
    if (c % 4 == 0) blocks.push_back(SimpleBlock({3, 10, kKeyFrame, Lacing::Xiph, {Frame(0x30), Frame(0x31, 9)}}));
    if (c == 7) blocks.push_back(Bytes{0xA3, 0x81, 0x81});  // a block whose header ends early
    if (c == 9) blocks.push_back(BlockGroup({{3, 20, 0, Lacing::None, {Frame(0x32)}}, 5, {}}));
    clusters.push_back(Cluster(static_cast<uint64_t>(c) * 1000, blocks));
  }
  std::vector<Bytes> late;
  for (int b = 0; b < 1600; ++b) late.push_back(Simple(2, static_cast<int16_t>(b * 20 - 32000), true, Frame(0x80, 6)));
  clusters.push_back(Cluster(32000, late));
  return BuildFile({Cat({Info(1000000, 40000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_AC3", 48000, 2),
                                                         TrackEntry(3, 0x11, "S_TEXT/UTF8")})})},
                   clusters);
}

}  // namespace

TEST(SharedWalk, EveryOutputGetsWhatItGetsAloneInAnyOrderAndCacheSize) {
  test_support::MemoryReader reader(FarApartTracks());
  reader.recordCalls = false;
  const struct {
    const char* name;
    std::vector<int> perTurn;
    size_t runs, runBlocks;  // 0: the core's own cache
  } kCases[] = {
      {"in turns", {1}, 0, 0},
      {"video ahead", {7, 1, 1}, 0, 0},
      {"audio ahead", {1, 9, 1}, 0, 0},
      {"one small run", {1}, 1, 2},
      {"small runs, video ahead", {5, 1, 2}, 3, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CMkvClusterCache> cache;
    if (c.runs) cache = std::make_unique<CMkvClusterCache>(c.runs, c.runBlocks);
    ExpectEveryOutputAsAlone(&reader, InTurns(c.perTurn), cache.get());
    if (cache) {
      EXPECT_LE(cache->HeldBytes(), cache->MaxBytes());
      EXPECT_GT(cache->RunsWalked(), 1600u / c.runBlocks);  // the lagging outputs walked again
    }
  }
  // Each output behind all of the others: the damaged block, the BlockGroup and the laced blocks
  // of the subtitle track lie in clusters walked long before, summed up or not.
  ExpectEveryOutputAsAlone(&reader, OneAfterAnother());
  CMkvClusterCache tiny(1, 2, 3);  // three summaries, a run of two blocks
  ExpectEveryOutputAsAlone(&reader, OneAfterAnother(), &tiny);
}

// A subtitle track asked for only after the video has been pulled to its end (a player that
// takes subtitles late): it goes from cluster to cluster and reads its own blocks, not every
// header of the video's blocks again.
TEST(SharedWalk, AnOutputFarBehindReadsOnlyItsOwnBlocksOfSummedUpClusters) {
  std::vector<Bytes> clusters;
  constexpr int kClusters = 30, kVideoBlocks = 20;
  for (int c = 0; c < kClusters; ++c) {
    std::vector<Bytes> blocks;
    for (int b = 0; b < kVideoBlocks; ++b)
      blocks.push_back(Simple(1, static_cast<int16_t>(b * 40), b == 0, Frame(static_cast<uint8_t>(b), 1000)));
    if (c % 3 == 0) blocks.push_back(BlockGroup({{2, 100, 0, Lacing::None, {Frame(0x32, 20)}}, 500, {}}));
    clusters.push_back(Cluster(static_cast<uint64_t>(c) * 1000, blocks));
  }
  test_support::MemoryReader reader(
      BuildFile({Cat({Info(1000000, 30000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240), TrackEntry(2, 0x11, "S_TEXT/UTF8")})})},
                clusters));
  size_t subtitleCalls = 0;
  CMkvClusterCache cache(4, 32);  // far fewer runs than clusters: the video's are long gone
  const Delivery late = Pull(
      &reader,
      [&](CQzMkvDmxCore& core, RecordingSource& source) {
        Alone(1)(core, source);
        const size_t before = reader.calls.size();
        Alone(2)(core, source);
        subtitleCalls = reader.calls.size() - before;
      },
      &cache);
  ExpectSameSamples(late.at(2), Pull(&reader, Alone(2)).at(2));
  EXPECT_EQ(late.at(2).size(), static_cast<size_t>(kClusters / 3));
  // Walking every header would take a call per video block or more.
  EXPECT_LT(subtitleCalls, static_cast<size_t>(kClusters * kVideoBlocks / 4));
}

