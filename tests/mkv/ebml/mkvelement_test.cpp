// The element cursor: first child, next sibling, resynchronisation inside the Segment, the
// seek index lookup, and walks that always make progress.
#include "mkv/ebml/mkvelement.h"

#include <gtest/gtest.h>

#include "mkv/ebml/mkvfile.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

struct Doc {
  explicit Doc(Bytes bytes) : data(bytes), reader(std::move(bytes)), root(&reader, true), whole(&root) {}
  Bytes data;
  MemoryReader reader;
  CMkvFileRoot root;
  CMkvElement whole;
};

std::vector<uint32_t> ChildIds(CMkvElement& parent) {
  std::vector<uint32_t> ids;
  auto child = parent.FindChild(0, true);
  if (!child) return ids;
  do ids.push_back(child->id.value);
  while (child->NextSibling(false) && ids.size() < 1000);
  return ids;
}

Bytes SeekEntry(uint32_t id, uint64_t position) {
  return Master(ids::Seek, {Binary(ids::SeekID, Id(id)), Uint(ids::SeekPosition, position)});
}

}  // namespace

TEST(MkvElement, WalksTheChildrenOfALevel) {
  Doc doc(Cat({Uint(0x4286, 1), Binary(0xEC, Bytes(300, 0)), String(0x4282, "webm")}));
  EXPECT_EQ(ChildIds(doc.whole), (std::vector<uint32_t>{0x4286, 0xEC, 0x4282}));
  auto child = doc.whole.FindChild(0x4282, true);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->headerPos, 4u + 303u);
  EXPECT_EQ(child->dataPos, child->headerPos + 3);
  EXPECT_EQ(child->size.value, 4u);
  EXPECT_FALSE(doc.whole.FindChild(0x4282, false));  // without scan only the first child matches
  EXPECT_FALSE(doc.whole.FindChild(0x4287, true));
}

TEST(MkvElement, EmptyParentsAndLastChildrenReadNothing) {
  Doc doc(Cat({Element(ids::Tracks, {}), Uint(0x4286, 1)}));
  auto tracks = doc.whole.FindChild(0, true);
  ASSERT_TRUE(tracks);
  size_t before = doc.reader.calls.size();
  EXPECT_FALSE(tracks->FindChild(0, true));
  EXPECT_EQ(doc.reader.calls.size(), before);

  ASSERT_TRUE(tracks->NextSibling(false));
  before = doc.reader.calls.size();
  EXPECT_FALSE(tracks->NextSibling(false));  // its end is the parent's end
  EXPECT_EQ(doc.reader.calls.size(), before);
}

TEST(MkvElement, SameIdSiblingsStepOverOthers) {
  Doc doc(Cat({Uint(0xD7, 1), Uint(0x83, 2), Uint(0xD7, 3), Uint(0x83, 4)}));
  auto child = doc.whole.FindChild(0, true);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->NextSibling(true));
  EXPECT_EQ(child->id.value, 0xD7u);
  EXPECT_EQ(child->headerPos, 6u);
  EXPECT_FALSE(child->NextSibling(true));
}

// A damaged header inside the Segment is skipped by a scan for the next level-1 element;
// the same damage inside any other element ends that element's walk.
TEST(MkvElement, DamageIsResyncedOnlyInsideTheSegment) {
  Bytes info = Info();
  Bytes junk = {0x00, 0x00, 0x1A, 0x45, 0x00, 0x10, 0x00, 0x00, 0x01};  // no ID, a false start
  Bytes cluster = Cluster(0, {});
  Bytes segment = Segment({info, junk, cluster});
  Doc doc(segment);
  auto seg = doc.whole.FindChild(ids::Segment, true);
  ASSERT_TRUE(seg);
  EXPECT_EQ(ChildIds(*seg), (std::vector<uint32_t>{ids::Info, ids::Cluster}));

  Doc damagedFirst(Segment({junk, info, cluster}));  // the first child as well
  seg = damagedFirst.whole.FindChild(ids::Segment, true);
  ASSERT_TRUE(seg);
  EXPECT_EQ(ChildIds(*seg), (std::vector<uint32_t>{ids::Info, ids::Cluster}));

  Bytes track = Cat({Uint(ids::TrackNumber, 1), junk, Uint(ids::TrackType, 1)});
  Doc inTrack(Element(ids::TrackEntry, track));
  auto entry = inTrack.whole.FindChild(ids::TrackEntry, true);
  ASSERT_TRUE(entry);
  EXPECT_EQ(ChildIds(*entry), (std::vector<uint32_t>{ids::TrackNumber}));
}

TEST(MkvElement, AFirstChildWithAnUnreadableHeaderIsAbsent) {
  Doc doc(Element(ids::TrackEntry, {0x00, 0x00, 0x00}));
  auto entry = doc.whole.FindChild(0, true);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->FindChild(0, true));
  EXPECT_FALSE(entry->FindChild(ids::TrackNumber, true));
  Doc badSize(Element(ids::TrackEntry, {0xD7, 0x00, 0x01}));  // size coding longer than 8 bytes
  entry = badSize.whole.FindChild(0, true);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->FindChild(0, true));
}

TEST(MkvElement, UnknownSizeReachesTheEndOfTheData) {
  Bytes cluster = UnknownSizeElement(ids::Cluster, Cat({Uint(ids::Timecode, 5), Uint(0xA7, 1)}));
  Doc doc(Cat({Segment({Info(), cluster}, true)}));
  auto seg = doc.whole.FindChild(ids::Segment, true);
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->End(), doc.data.size());
  auto c = seg->FindChild(ids::Cluster, true);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->End(), doc.data.size());
  EXPECT_FALSE(c->NextSibling(false));
  EXPECT_FALSE(seg->NextSibling(false));
  EXPECT_EQ(ChildIds(*c), (std::vector<uint32_t>{ids::Timecode, 0xA7}));
}

// Inside the Segment a parsed seek entry decides where a child is.
TEST(MkvElement, SeekEntriesDecideInsideTheSegment) {
  // The offsets are below 256, so the placeholder entries have the final size.
  Bytes seekHead = Master(ids::SeekHead, {SeekEntry(ids::Cues, 0), SeekEntry(ids::Cues, 0)});
  Bytes info = Info();
  Bytes cluster = Cluster(0, {});
  Bytes cues = Master(ids::Cues, {});
  const uint64_t cuesOffset = seekHead.size() + info.size() + cluster.size();
  const uint64_t clusterOffset = seekHead.size() + info.size();
  // Two entries for Cues: one at the Cluster (wrong), one at the Cues.
  seekHead = Master(ids::SeekHead, {SeekEntry(ids::Cues, clusterOffset), SeekEntry(ids::Cues, cuesOffset)});
  Bytes payload = Cat({seekHead, info, cluster, cues});
  Doc doc(Cat({EbmlHeader(), Segment({payload})}));
  ASSERT_EQ(doc.root.Open(), S_OK);
  const CMkvSegment& segment = doc.root.segment;
  ASSERT_EQ(segment.seekHeads.size(), 1u);
  auto seg = doc.whole.FindChild(ids::Segment, true);
  ASSERT_TRUE(seg);

  EXPECT_EQ(seg->LookupSeekPosition(ids::Cues, 0), segment.dataPos + clusterOffset);
  EXPECT_EQ(seg->LookupSeekPosition(ids::Cues, segment.dataPos + clusterOffset + 1), segment.dataPos + cuesOffset);
  EXPECT_EQ(seg->LookupSeekPosition(ids::Cues, segment.dataPos + cuesOffset + 1), 0u);
  EXPECT_EQ(seg->LookupSeekPosition(ids::Tags, 0), 0u);
  // The first entry wins and points at a Cluster: no Cues, even with scan.
  EXPECT_FALSE(seg->FindChild(ids::Cues, true));
}

// No size, unknown size or damage makes a walk loop: every byte position of a small file
// overwritten with each of a few values still walks to an end.
TEST(MkvElement, EveryWalkEnds) {
  Bytes file = Cat({EbmlHeader(),
                    Segment({Master(ids::SeekHead, {SeekEntry(ids::Cues, 0)}), Info(),
                             Tracks({VideoTrack(1, "V_VP8", 64, 48)}), Cluster(0, {Uint(0xA7, 0)}),
                             Master(ids::Cues, {Master(ids::CuePoint, {Uint(ids::CueTime, 0)})})})});
  for (size_t at = 0; at < file.size(); ++at) {
    for (uint8_t value : {0x00, 0x01, 0xFF, 0x1F, 0x80}) {
      Doc doc(Overwrite(file, at, {value}));
      doc.root.Open();
      auto seg = doc.whole.FindChild(ids::Segment, true);
      if (seg) ChildIds(*seg);
      ASSERT_LT(doc.reader.calls.size(), 100000u) << "at " << at << " value " << int(value);
    }
  }
}
