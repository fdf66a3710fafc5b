// The bound on the parsed records of one file: a small file of millions of tiny elements cannot
// make opening allocate many times the file's size, and what lies outside the flood still opens.
#include "mkv/ebml/mkvrecordbudget.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "mkv/ebml/mkvfile.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"
#include "support/mkv_ids.h"

using namespace ebml_test;
using test_support::MemoryReader;

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// Bytes the heap holds for the process now (the sanitizer's count under ASan).
size_t HeapInUse() {
  if (&__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

constexpr uint64_t MiB = 1ull << 20;

// How much more than its charge (`recordSize` and the list's overhead) the heap spends on one
// record's list node, measured: the sanitizers' allocators count blocks by their size class (a
// node of a little over 1 KiB takes 1280 bytes), the system allocator by its granule.
double NodeRounding(size_t recordSize) {
  const size_t node = recordSize + 2 * sizeof(void*);  // the record and the node's two links
  std::vector<void*> blocks(256);
  const size_t before = HeapInUse();
  for (void*& block : blocks) block = ::operator new(node);
  const size_t spent = HeapInUse() - before;
  for (void* block : blocks) ::operator delete(block);
  const double perNode = static_cast<double>(spent) / static_cast<double>(blocks.size());
  const double charged = static_cast<double>(recordSize + CMkvRecordBudget::kRecordOverhead);
  return perNode > charged ? perNode / charged : 1.0;
}

TEST(RecordBudgetTest, SixteenBytesPerDataByteWithinSixteenAndTwoHundredFiftySixMiB) {
  struct Case {
    uint64_t length, budget;
  } cases[] = {
      {0, 16 * MiB},          {1 * MiB, 16 * MiB},      {2 * MiB, 32 * MiB},
      {10 * MiB, 160 * MiB},  {16 * MiB, 256 * MiB},    {4096 * MiB, 256 * MiB},
      {UINT64_MAX, 256 * MiB},
  };
  for (const Case& c : cases) EXPECT_EQ(CMkvRecordBudget::ForDataLength(c.length).left(), c.budget) << c.length;
}

TEST(RecordBudgetTest, ARecordThatDoesNotFitIsRefusedAndNothingIsCharged) {
  CMkvRecordBudget budget(100);
  EXPECT_TRUE(budget.Take(100 - CMkvRecordBudget::kRecordOverhead));
  EXPECT_EQ(budget.left(), 0u);
  EXPECT_FALSE(budget.Take(0));
  EXPECT_TRUE(budget.exhausted());
}

// A payload of `count` copies of one tiny element.
Bytes Repeated(const Bytes& element, size_t count) {
  Bytes out;
  out.reserve(element.size() * count);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), element.begin(), element.end());
  return out;
}

// A SeekHead whose entry names `id` at `position` (8-byte position, so its size is fixed).
Bytes SeekHeadFor(uint32_t id, uint64_t position) {
  return Master(ids::SeekHead,
                {Master(ids::Seek, {Binary(ids::SeekID, Id(id)), Uint(ids::SeekPosition, position, 8)})});
}

// Info, SeekHead and Tracks (one real track) and then `flood`: the headers of a sound file with
// one level-1 element of millions of tiny children behind them, reached through the SeekHead.
Bytes FileWith(uint32_t floodId, const Bytes& flood, const Bytes& tracksFlood = {}) {
  const Bytes info = Info();
  Bytes tracks = Tracks({VideoTrack(1, "V_VP8", 320, 240)});
  if (!tracksFlood.empty()) tracks = Element(ids::Tracks, Cat({VideoTrack(1, "V_VP8", 320, 240), tracksFlood}));
  const Bytes cluster = Cluster(500, {SimpleBlock({1, 0, kKeyFrame, Lacing::None, {{1, 2, 3}}})});
  const uint64_t floodPosition = SeekHeadFor(floodId, 0).size() + info.size() + tracks.size();
  std::vector<Bytes> children{SeekHeadFor(floodId, floodPosition), info, tracks};
  if (!flood.empty()) children.push_back(Element(floodId, flood));
  children.push_back(cluster);
  return Cat({EbmlHeader(), Segment(children)});
}

size_t CountTracks(CMkvSegment& s) {
  size_t n = 0;
  for (const CMkvTracks& t : s.tracks) n += t.entries.size();
  return n;
}
size_t CountCuePoints(CMkvSegment& s) {
  size_t n = 0;
  for (const CMkvCues& c : s.cues) n += c.points.size();
  return n;
}
size_t CountSeeks(CMkvSegment& s) {
  size_t n = 0;
  for (const CMkvSeekHead& h : s.seekHeads) n += h.seeks.size();
  return n;
}
size_t CountAttachments(CMkvSegment& s) {
  size_t n = 0;
  for (const CMkvAttachments& a : s.attachments) n += a.files.size();
  return n;
}
size_t CountChapterDisplays(CMkvSegment& s) {
  size_t n = 0;
  for (const CMkvChapters& c : s.chapters)
    for (const CMkvChapterAtom& e : c.editions)
      for (const CMkvChapterAtom& a : e.atoms) n += a.displays.size();
  return n;
}

struct Flood {
  const char* name;
  std::function<Bytes()> make;
  std::function<size_t(CMkvSegment&)> count;  // the records made for the flood
  size_t recordSize;
  friend void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }
};

// Each flood is a file of under 2 MB whose tiny elements would make far more records than its
// budget of 16 MiB holds.
class RecordFloodTest : public testing::TestWithParam<Flood> {};

TEST_P(RecordFloodTest, OpensWithTheRestIntactAndHoldsNoMoreThanTheBudget) {
  const Flood& flood = GetParam();
  MemoryReader reader(flood.make());
  reader.recordCalls = false;
  const size_t before = HeapInUse();
  {
    CMkvFileRoot root(&reader, true);
    const uint64_t allowed = root.GetSegment()->recordBudget.left();
    ASSERT_EQ(root.Open(), S_OK);
    const size_t held = HeapInUse() - before;
    CMkvSegment& segment = *root.GetSegment();
    EXPECT_TRUE(segment.recordBudget.exhausted());
    // The records stop at the budget: each costs its size and its list's overhead.
    const size_t records = flood.count(segment);
    EXPECT_GT(records, 1000u) << "records before the bound are kept";
    EXPECT_LE(records * (flood.recordSize + CMkvRecordBudget::kRecordOverhead), allowed);
    // What the heap really holds: the budget (with the allocator's rounding of each node) and a
    // little for the rest.
    EXPECT_LE(held, static_cast<size_t>(static_cast<double>(allowed) * NodeRounding(flood.recordSize)) + 2 * MiB)
        << flood.name;
    // The headers before the flood and the cluster behind it are read as in any file.
    ASSERT_GE(CountTracks(segment), 1u);
    EXPECT_EQ(segment.tracks.front().entries.front().TrackNumber.value, 1u);
    EXPECT_EQ(root.GetStartTime(), 5000000);
  }
  EXPECT_LE(HeapInUse(), before + 64 * 1024) << "everything is released with the root";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, RecordFloodTest,
    testing::Values(
        Flood{"empty track entries", [] { return FileWith(ids::Void, {}, Repeated({0xAE, 0x80}, 100'000)); },
              CountTracks, sizeof(CMkvTrackEntry)},
        Flood{"empty cue points", [] { return FileWith(ids::Cues, Repeated({0xBB, 0x80}, 400'000)); },
              CountCuePoints, sizeof(CMkvCuePoint)},
        Flood{"empty seek entries", [] { return FileWith(ids::SeekHead, Repeated({0x4D, 0xBB, 0x80}, 400'000)); },
              CountSeeks, sizeof(CMkvSeek)},
        Flood{"empty attached files",
              [] { return FileWith(ids::Attachments, Repeated({0x61, 0xA7, 0x80}, 400'000)); }, CountAttachments,
              sizeof(CMkvAttachedFile)},
        Flood{"empty chapter displays",
              [] {
                const Bytes atom = Element(ids::ChapterAtom, Repeated({0x80, 0x80}, 400'000));
                return FileWith(ids::Chapters, Element(ids::EditionEntry, atom));
              },
              CountChapterDisplays, sizeof(CMkvChapterDisplay)}),
    [](const testing::TestParamInfo<Flood>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
