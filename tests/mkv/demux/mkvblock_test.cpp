// SimpleBlocks and BlockGroups parsed through the element cursor: headers, frames of every
// lacing, damaged blocks that keep no frames and are never read beyond, BlockGroup children and
// the key-frame rule.
#include "mkv/demux/mkvblock.h"

#include <gtest/gtest.h>

#include "mkv/ebml/mkvfile.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

// Bytes in memory, opened as a file whose first top-level element is the block under test.
struct Doc {
  explicit Doc(Bytes bytes, std::optional<LONGLONG> claimed = std::nullopt)
      : reader(std::move(bytes), claimed), root(&reader, true), whole(&root) {
    root.readAhead = false;  // the reader calls are the parser's own
    element = whole.FindChild(0, true);
  }
  MemoryReader reader;
  CMkvFileRoot root;
  CMkvElement whole;
  std::unique_ptr<CMkvElement> element;

  // True when no reader call so far touched a byte at or behind `end`.
  bool ReadNothingFrom(uint64_t end) const {
    for (const auto& c : reader.calls)
      if (static_cast<uint64_t>(c.position) + static_cast<uint64_t>(c.length) > end) return false;
    return true;
  }
};

std::vector<Bytes> FramesOf(const CMkvBlock& rec) {
  std::vector<Bytes> out;
  for (const CMkvByteArray& f : rec.frames) out.emplace_back(f.data(), f.data() + f.size());
  return out;
}

Bytes Counting(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

const Bytes kTrailer = Uint(ids::Void, 0xEEEE, 2);  // behind every block: must never be read as frame bytes

}  // namespace

TEST(ParseBlock, HeaderOnlyStopsBehindTheFlags) {
  Doc doc(Cat({SimpleBlock({300, -40, kKeyFrame | kInvisible, Lacing::Xiph, {Counting(5, 1), Counting(3, 9)}}),
               kTrailer}));
  ASSERT_TRUE(doc.element);
  CMkvBlock rec;
  EXPECT_EQ(ParseBlock(rec, doc.element.get(), false), S_OK);
  EXPECT_EQ(rec.TrackNumber.value, 300u);  // a two-byte track number
  EXPECT_TRUE(rec.Timecode.isSet);
  EXPECT_EQ(rec.Timecode.value, -40);  // sign-extended
  EXPECT_EQ(rec.Flags.value, kKeyFrame | kInvisible | 0x02);
  EXPECT_TRUE(rec.frames.empty());
  EXPECT_EQ(doc.root.position, doc.element->dataPos + 2 + 2 + 1);
}

// Every lacing kind gives back exactly the frames that were laced, bytes and all, and the file
// stands behind the last frame.
TEST(ParseBlock, FramesOfEveryLacing) {
  struct Case {
    const char* name;
    Lacing lacing;
    std::vector<Bytes> frames;
  } cases[] = {
      {"unlaced", Lacing::None, {Counting(40, 1)}},
      {"unlaced empty", Lacing::None, {Bytes{}}},
      {"xiph", Lacing::Xiph, {Counting(520, 1), Counting(7, 2), Counting(33, 3)}},
      {"fixed", Lacing::Fixed, {Counting(6, 1), Counting(6, 20), Counting(6, 40), Counting(6, 60)}},
      {"ebml", Lacing::Ebml, {Counting(100, 1), Counting(80, 2), Counting(200, 3)}},
      {"ebml one frame", Lacing::Ebml, {Counting(12, 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(Cat({SimpleBlock({1, 7, kKeyFrame, c.lacing, c.frames}), kTrailer}));
    CMkvBlock rec;
    ASSERT_EQ(ParseBlock(rec, doc.element.get(), true), S_OK);
    EXPECT_EQ(FramesOf(rec), c.frames);
    EXPECT_EQ(doc.root.position, doc.element->End());
    EXPECT_TRUE(doc.ReadNothingFrom(doc.element->End()));
  }
}

// Hand-made block payloads whose lacing the builder would refuse to write.
TEST(ParseBlock, WrittenLaces) {
  struct Case {
    const char* name;
    Bytes laceAndFrames;  // behind track number 1, timecode 0 and the flags
    BYTE flags;
    std::vector<size_t> sizes;
  } cases[] = {
      // Fixed, 3 frames over 11 bytes: 3 each, the last 2 bytes are not read.
      {"fixed remainder", Cat({{2}, Counting(11, 0)}), 0x84, {3, 3, 3}},
      // EBML with count 0 (no size coded): one frame of the whole rest.
      {"ebml count 0", Cat({{0}, Counting(9, 0)}), 0x86, {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(Cat({Element(ids::SimpleBlock, Cat({{0x81, 0, 0, c.flags}, c.laceAndFrames})), kTrailer}));
    CMkvBlock rec;
    ASSERT_EQ(ParseBlock(rec, doc.element.get(), true), S_OK);
    std::vector<size_t> sizes;
    for (const auto& f : rec.frames) sizes.push_back(f.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

// A block whose lace does not fit is damaged: no frame survives, and no read reaches beyond the
// block's payload, whatever its sizes claim.
TEST(ParseBlock, DamagedBlocksKeepNoFrames) {
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"xiph sizes beyond the payload", Cat({{0x81, 0, 0, 0x82, 2, 200, 100}, Counting(50, 0)})},
      {"xiph run of 255 to the end", {0x81, 0, 0, 0x82, 1, 255, 255, 255}},
      {"ebml sizes beyond the payload", Cat({{0x81, 0, 0, 0x86, 2}, Vint(40), SignedVint(30), Counting(60, 0)})},
      {"ebml first size beyond the payload", Cat({{0x81, 0, 0, 0x86, 1}, Vint(500), Counting(60, 0)})},
      {"ebml negative size", Cat({{0x81, 0, 0, 0x86, 2}, Vint(10), SignedVint(-11), Counting(60, 0)})},
      {"ebml size running past the payload", {0x81, 0, 0, 0x86, 1, 0x10}},
      {"laced without count byte", {0x81, 0, 0, 0x82}},
      {"shorter than its header", {0x81, 0}},
      {"track number running past the payload", {0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Behind the block: bytes that would make a long, plausible size if they were read.
    Doc doc(Cat({Element(ids::SimpleBlock, c.payload), Bytes(64, 0x40)}));
    CMkvBlock rec;
    ASSERT_EQ(ParseBlock(rec, doc.element.get(), true), S_OK);
    EXPECT_TRUE(rec.frames.empty());
    EXPECT_TRUE(doc.ReadNothingFrom(doc.element->End()));
  }
}

// A block that claims more bytes than the data holds gets the bytes that are there, never an
// array of the claimed size.
TEST(ParseBlock, FramesStopAtTheEndOfTheData) {
  Bytes block = Element(ids::SimpleBlock, Cat({{0x81, 0, 0, 0x80}, Counting(10, 1)}), 4);
  block[2] = 0x7F;  // size coded in 4 bytes: 0x107F0000 + ..., far beyond the 19 bytes there
  Doc doc(block);
  CMkvBlock rec;
  ASSERT_EQ(ParseBlock(rec, doc.element.get(), true), S_OK);
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(FramesOf(rec)[0], Counting(10, 1));
}

// A frame whose bytes cannot be read keeps its size (zeros), and the frames after it still come
// from their own offsets.
TEST(ParseBlock, AnUnreadableFrameKeepsItsSize) {
  // The reader claims the whole block but has lost its last 2 bytes: the read of the second frame
  // comes back short.
  Bytes block = SimpleBlock({1, 0, kKeyFrame, Lacing::Xiph, {Counting(4, 1), Counting(4, 11)}});
  Doc doc(Truncate(block, block.size() - 2), static_cast<LONGLONG>(block.size()));
  CMkvBlock rec;
  ASSERT_EQ(ParseBlock(rec, doc.element.get(), true), S_OK);
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(FramesOf(rec)[0], Counting(4, 1));
  EXPECT_EQ(rec.frames.back().size(), 4u);
  EXPECT_EQ(doc.root.position, doc.element->End());
}

TEST(ParseBlockGroup, ChildrenAndKeyFrames) {
  Bytes group = Master(ids::BlockGroup,
                       {Uint(mkvblockid::ReferencePriority, 2), Element(ids::Block, BlockPayload({5, -3, 0, Lacing::None, {Counting(6, 1)}})),
                        Uint(ids::BlockDuration, 40), Int(ids::ReferenceBlock, 0), Int(mkvblockid::ReferenceVirtual, -7),
                        Binary(mkvblockid::CodecState, {1, 2, 3}),
                        Master(mkvblockid::TimeSlice, {Uint(mkvblockid::LaceNumber, 1), Uint(mkvblockid::Delay, 9)}),
                        Master(ids::BlockAdditions,
                               {Master(ids::BlockMore, {Binary(ids::BlockAdditional, {7, 7})}),
                                Master(ids::BlockMore, {Uint(ids::BlockAddID, 4), Binary(ids::BlockAdditional, {8})})}),
                        Uint(0x4286, 1)});  // unknown to groups: ignored
  Doc doc(Cat({group, kTrailer}));
  CMkvBlock rec;
  ASSERT_EQ(ParseBlockGroup(rec, doc.element.get(), false), S_OK);
  EXPECT_EQ(rec.TrackNumber.value, 5u);
  EXPECT_EQ(rec.Timecode.value, -3);
  EXPECT_TRUE(rec.frames.empty());
  EXPECT_TRUE(rec.blockMores.empty());  // additions only with the frames
  EXPECT_EQ(rec.BlockDuration.value, 40u);
  EXPECT_EQ(rec.ReferencePriority.value, 2u);
  EXPECT_TRUE(rec.ReferenceBlock.isSet);
  EXPECT_FALSE(rec.IsKeyFrame());  // a reference of 0 is still a reference
  EXPECT_EQ(rec.ReferenceVirtual.value, -7);
  EXPECT_EQ(rec.CodecState.size(), 3u);
  ASSERT_EQ(rec.timeSlices.size(), 1u);
  EXPECT_EQ(rec.timeSlices.front().Delay.value, 9u);

  // The second pass, with frames, on the same record: frames and additions, nothing doubled.
  ASSERT_EQ(ParseBlockGroup(rec, doc.element.get(), true), S_OK);
  EXPECT_EQ(FramesOf(rec), std::vector<Bytes>{Counting(6, 1)});
  ASSERT_EQ(rec.blockMores.size(), 2u);
  EXPECT_EQ(rec.blockMores.front().BlockAddID.value, 1);  // the default
  EXPECT_EQ(rec.blockMores.back().BlockAddID.value, 4);
  EXPECT_EQ(rec.blockMores.back().BlockAdditional.size(), 1u);
  EXPECT_EQ(rec.timeSlices.size(), 1u);
}

// A group of a few bytes per element cannot make a record of hundreds of thousands of them.
TEST(ParseBlockGroup, TimeSlicesAndAdditionsStopAtTheBound) {
  Bytes children = Element(ids::Block, BlockPayload({1, 0, 0, Lacing::None, {Counting(4, 0)}}));
  Bytes additions;
  for (int i = 0; i < 100000; ++i) {
    Append(children, Element(mkvblockid::TimeSlice, {}));
    Append(additions, Element(ids::BlockMore, {}));
  }
  Append(children, Element(ids::BlockAdditions, additions));
  Append(children, Uint(ids::BlockDuration, 40));  // children behind the skipped ones still count
  Doc doc(Element(ids::BlockGroup, children));
  doc.reader.recordCalls = false;
  CMkvBlock rec;
  ASSERT_EQ(ParseBlockGroup(rec, doc.element.get(), true), S_OK);
  EXPECT_EQ(rec.timeSlices.size(), kMkvMaxBlockExtras);
  EXPECT_EQ(rec.blockMores.size(), kMkvMaxBlockExtras);
  EXPECT_EQ(rec.BlockDuration.value, 40u);
  EXPECT_EQ(FramesOf(rec), std::vector<Bytes>{Counting(4, 0)});
}

TEST(ParseBlockGroup, EmptyMissingAndAppended) {
  CMkvBlock rec;
  EXPECT_EQ(ParseBlockGroup(rec, nullptr, true), E_POINTER);
  Doc empty(Cat({Element(ids::BlockGroup, {}), kTrailer}));
  EXPECT_EQ(ParseBlockGroup(rec, empty.element.get(), true), S_FALSE);

  Doc doc(BlockGroup({{2, 0, 0, Lacing::None, {Counting(3, 0)}}, std::nullopt, {}}));
  CMkvBlockList list;
  EXPECT_EQ(ParseBlockGroupInto(list, doc.element.get(), true), S_OK);
  EXPECT_EQ(ParseBlockGroupInto(list, empty.element.get(), true), S_OK);  // S_FALSE is no failure
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.front()->IsKeyFrame());  // no ReferenceBlock
  EXPECT_EQ(list.front()->frames.size(), 1u);
  EXPECT_EQ(ParseBlockGroupInto(list, nullptr, true), E_POINTER);
  EXPECT_EQ(list.size(), 2u);
}

TEST(ParseBlock, SimpleBlockKeyFrameRule) {
  for (BYTE flags : {BYTE(0x80), BYTE(0x00), BYTE(0x81), BYTE(0x08)}) {
    SCOPED_TRACE(int(flags));
    Doc doc(SimpleBlock({1, 0, flags, Lacing::None, {Counting(2, 0)}}));
    CMkvBlock rec;
    ParseBlock(rec, doc.element.get(), true);
    rec.ApplySimpleBlockKeyFrameRule();
    EXPECT_EQ(rec.IsKeyFrame(), (flags & 0x80) != 0);
  }
}
