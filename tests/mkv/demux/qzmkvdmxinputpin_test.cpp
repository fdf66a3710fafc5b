// The input's cluster index for a file without cues: it is bounded by the file's record budget,
// so a small file of countless tiny clusters cannot make it allocate many times its size.
#include "mkv/demux/qzmkvdmxinputpin.h"

#include <gtest/gtest.h>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/recording_source.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

TEST(ClusterIndexTest, CountlessTinyClustersAreIndexedUpToTheRecordBudgetAndTimedToTheLast) {
  // 300000 empty clusters (1.5 MB) between a cluster with a block and one with the last Timecode.
  Bytes clusters = Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::None, {{1, 2, 3}}})});
  const Bytes empty = Element(ids::Cluster, {});
  for (int i = 0; i < 300000; ++i) Append(clusters, empty);
  Append(clusters, Cluster(5000, {}));
  MemoryReader reader(Cat({EbmlHeader(), Segment({Info(), Tracks({VideoTrack(1, "V_VP8", 320, 240)}), clusters})}));
  reader.recordCalls = false;

  demux_test::RecordingSource source;
  source.AddTrack(1);
  CQzMkvDmxCore core(&source);
  ASSERT_EQ(core.GetInputPin()->Open(&reader), S_OK);
  EXPECT_EQ(core.GetOutputCount(), 1);
  CMkvSegment& segment = *core.Root()->GetSegment();
  ASSERT_EQ(segment.cues.size(), 1u);
  const size_t points = segment.cues.front().points.size();
  const uint64_t entry = sizeof(CMkvCuePoint) + sizeof(CMkvCueTrackPositions) + CMkvRecordBudget::kRecordOverhead;
  EXPECT_GT(points, 1000u) << "the clusters before the bound are indexed";
  EXPECT_LE(points * entry, CMkvRecordBudget::ForDataLength(core.Root()->length).left());
  EXPECT_TRUE(segment.recordBudget.exhausted());
  LONGLONG duration = 0;
  core.GetDuration(&duration);
  EXPECT_EQ(duration, 50000000) << "the presentation reaches the last cluster";
  core.Close();
}

}  // namespace
