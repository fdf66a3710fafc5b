// A cluster's Timecode and the walk over its blocks, through the element cursor.
#include "mkv/demux/mkvcluster.h"

#include <gtest/gtest.h>

#include "mkv/ebml/mkvfile.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

struct Doc {
  explicit Doc(Bytes bytes) : reader(std::move(bytes)), root(&reader, true), whole(&root), cluster(whole.FindChild(0, true)) {}
  MemoryReader reader;
  CMkvFileRoot root;
  CMkvElement whole;
  std::unique_ptr<CMkvElement> cluster;
};

Bytes Block(uint8_t tag) { return SimpleBlock({1, 0, kKeyFrame, Lacing::None, {{tag}}}); }

std::vector<uint32_t> BlockIds(CMkvElement* cluster) {
  std::vector<uint32_t> out;
  std::unique_ptr<CMkvElement> child = FirstBlockChild(cluster);
  if (!child) return out;
  do out.push_back(child->id.value);
  while (NextBlockSibling(child.get()) && out.size() < 100);
  return out;
}

}  // namespace

TEST(Cluster, Timecode) {
  CMkvCluster rec;
  EXPECT_EQ(ReadClusterTimecode(rec, nullptr), E_POINTER);

  // Behind a CRC-32 and a Void: the first Timecode counts.
  Doc doc(Element(ids::Cluster, Cat({Binary(ids::CRC32, {0, 0, 0, 0}), Binary(ids::Void, {}), Uint(ids::Timecode, 7000),
                                     Block(1), Uint(ids::Timecode, 9)})));
  EXPECT_EQ(ReadClusterTimecode(rec, doc.cluster.get()), S_OK);
  EXPECT_EQ(rec.Timecode.value, 7000u);

  // No Timecode: S_OK, the record keeps its value. No child at all: S_FALSE.
  Doc none(Element(ids::Cluster, Block(1)));
  EXPECT_EQ(ReadClusterTimecode(rec, none.cluster.get()), S_OK);
  EXPECT_EQ(rec.Timecode.value, 7000u);
  Doc empty(Element(ids::Cluster, {}));
  EXPECT_EQ(ReadClusterTimecode(rec, empty.cluster.get()), S_FALSE);
  EXPECT_EQ(rec.Timecode.value, 7000u);
}

TEST(Cluster, BlocksOnly) {
  Doc doc(Element(ids::Cluster,
                  Cat({Uint(ids::Timecode, 0), Block(1), Binary(ids::Void, {0}),
                       BlockGroup({{1, 0, 0, Lacing::None, {{2}}}, std::nullopt, {}}), Uint(ids::Position, 3), Block(3)})));
  EXPECT_EQ(BlockIds(doc.cluster.get()), (std::vector<uint32_t>{ids::SimpleBlock, ids::BlockGroup, ids::SimpleBlock}));

  Doc noBlocks(Element(ids::Cluster, Cat({Uint(ids::Timecode, 0), Binary(ids::Void, {0})})));
  EXPECT_FALSE(FirstBlockChild(noBlocks.cluster.get()));
  EXPECT_FALSE(FirstBlockChild(nullptr));
}

// An unreadable header gives up the rest of the cluster; a top-level element met among the
// children (a cluster of unknown size "contains" the next cluster) ends it.
TEST(Cluster, TheWalkEndsAtDamageAndAtTheNextCluster) {
  Doc damaged(Element(ids::Cluster, Cat({Uint(ids::Timecode, 0), Block(1), Bytes{0x00, 0x00}, Block(2)})));
  EXPECT_EQ(BlockIds(damaged.cluster.get()), (std::vector<uint32_t>{ids::SimpleBlock}));

  Doc unknown(Cat({UnknownSizeElement(ids::Cluster, Cat({Uint(ids::Timecode, 0), Block(1)})),
                   Cluster(40, {Block(2), Block(3)})}));
  EXPECT_EQ(BlockIds(unknown.cluster.get()), (std::vector<uint32_t>{ids::SimpleBlock}));
}
