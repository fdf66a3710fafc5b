// Lace headers of every kind, read from a block payload held in memory: the frame sizes a
// sound lace gives and the damaged laces whose sizes do not fit the block.
#include "mkv/demux/mkvlacing.h"

#include <gtest/gtest.h>

#include "support/ebml_builder.h"
#include "support/ebml_scan.h"

using namespace ebml_test;

namespace {

// The lace header as a reader of a payload in memory (the bytes behind a block's flags byte).
// `claimedExtra` pretends the payload is that much longer than the bytes given, as a block size
// claiming more than is there would.
class MemoryLaceInput final : public CMkvLaceInput {
 public:
  explicit MemoryLaceInput(Bytes data, uint64_t claimedExtra = 0) : m_data(std::move(data)), m_extra(claimedExtra) {}
  HRESULT ReadByte(BYTE& value) override {
    if (m_pos >= m_data.size()) return E_FAIL;
    value = m_data[m_pos++];
    return S_OK;
  }
  HRESULT ReadSize(uint64_t& value) override {
    auto v = DecodeVint(m_data, m_pos);
    if (!v) return E_FAIL;
    m_pos += static_cast<size_t>(v->width);
    value = v->value;
    return S_OK;
  }
  HRESULT ReadSizeDifference(int64_t& value) override {
    auto v = DecodeVint(m_data, m_pos);
    if (!v) return E_FAIL;
    m_pos += static_cast<size_t>(v->width);
    value = static_cast<int64_t>(v->value) - ((int64_t(1) << (7 * v->width - 1)) - 1);
    return S_OK;
  }
  uint64_t Remaining() const override { return m_data.size() - m_pos + m_extra; }
  size_t Position() const { return m_pos; }

 private:
  Bytes m_data;
  size_t m_pos = 0;
  uint64_t m_extra;
};

// The payload behind the flags byte of a block the builder writes.
Bytes LacePart(const BlockSpec& block) {
  Bytes payload = BlockPayload(block);
  return Bytes(payload.begin() + 4, payload.end());  // 1-byte track number, timecode, flags
}

Bytes Filled(size_t n, uint8_t v) { return Bytes(n, v); }

}  // namespace

TEST(Lacing, KindFromFlags) {
  EXPECT_EQ(LacingOf(0x80), CMkvLacing::None);
  EXPECT_EQ(LacingOf(0x82), CMkvLacing::Xiph);
  EXPECT_EQ(LacingOf(0x04), CMkvLacing::Fixed);
  EXPECT_EQ(LacingOf(0x8F), CMkvLacing::Ebml);
}

// Frames the builder laces come back with their sizes, in order, and the input stands at the
// first frame.
TEST(Lacing, SoundLacesGiveTheirFrameSizes) {
  struct Case {
    const char* name;
    Lacing lacing;
    std::vector<Bytes> frames;
  } cases[] = {
      {"unlaced", Lacing::None, {Filled(37, 1)}},
      {"unlaced empty", Lacing::None, {Bytes{}}},
      {"xiph one frame", Lacing::Xiph, {Filled(9, 1)}},
      {"xiph", Lacing::Xiph, {Filled(520, 1), Filled(7, 2), Filled(300, 3)}},
      {"xiph size 255 exactly", Lacing::Xiph, {Filled(255, 1), Filled(0, 2), Filled(4, 3)}},
      {"fixed", Lacing::Fixed, {Filled(10, 1), Filled(10, 2), Filled(10, 3)}},
      {"ebml", Lacing::Ebml, {Filled(100, 1), Filled(80, 2), Filled(5, 3)}},
      {"ebml growing", Lacing::Ebml, {Filled(3, 1), Filled(400, 2), Filled(401, 3), Filled(0, 4), Filled(2, 5)}},
      {"ebml two", Lacing::Ebml, {Filled(1, 1), Filled(2, 2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockSpec block{1, 0, kKeyFrame, c.lacing, c.frames};
    MemoryLaceInput input(LacePart(block));
    std::vector<uint64_t> sizes;
    ASSERT_EQ(ReadLaceSizes(LacingOf(BlockPayload(block)[3]), input, sizes), S_OK);
    std::vector<uint64_t> expected;
    uint64_t total = 0;
    for (const Bytes& f : c.frames) {
      expected.push_back(f.size());
      total += f.size();
    }
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(input.Remaining(), total);  // the frames are all that is left
  }
}

// Hand-made laces with sizes worked out by hand.
TEST(Lacing, WrittenExamples) {
  std::vector<uint64_t> sizes;
  {
    // Xiph, count 2, sizes 255 255 10 and 7: frames of 520 and 7 bytes and the rest.
    MemoryLaceInput input(Cat({{2, 255, 255, 10, 7}, Filled(600, 0)}));
    ASSERT_EQ(ReadLaceSizes(CMkvLacing::Xiph, input, sizes), S_OK);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{520, 7, 73}));
  }
  {
    // Fixed, count 255: 256 frames of equal size; the 5 bytes that do not divide are left.
    MemoryLaceInput input(Cat({{255}, Filled(256 * 3 + 5, 0)}));
    ASSERT_EQ(ReadLaceSizes(CMkvLacing::Fixed, input, sizes), S_OK);
    EXPECT_EQ(sizes, std::vector<uint64_t>(256, 3));
  }
  {
    // EBML, count 2, first size 100, difference -20: frames of 100 and 80 bytes and the rest.
    MemoryLaceInput input(Cat({{2}, Vint(100), SignedVint(-20), Filled(200, 0)}));
    ASSERT_EQ(ReadLaceSizes(CMkvLacing::Ebml, input, sizes), S_OK);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{100, 80, 20}));
  }
  {
    // EBML with count 0 is one frame: everything behind the count byte, no size read.
    MemoryLaceInput input(Cat({{0}, {0x81, 0x82, 0x83}}));
    ASSERT_EQ(ReadLaceSizes(CMkvLacing::Ebml, input, sizes), S_OK);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{3}));
  }
  {
    // Fixed with fewer bytes than frames: empty frames, as the division says.
    MemoryLaceInput input({3, 9, 9});
    ASSERT_EQ(ReadLaceSizes(CMkvLacing::Fixed, input, sizes), S_OK);
    EXPECT_EQ(sizes, std::vector<uint64_t>(4, 0));
  }
}

// Laces whose sizes cannot be right: the block is damaged, no size survives, and nothing is read
// beyond the payload.
TEST(Lacing, DamagedLacesGiveNoFrames) {
  struct Case {
    const char* name;
    CMkvLacing lacing;
    Bytes data;
    uint64_t claimedExtra = 0;
  } cases[] = {
      {"xiph without count byte", CMkvLacing::Xiph, {}},
      {"ebml without count byte", CMkvLacing::Ebml, {}},
      {"fixed without count byte", CMkvLacing::Fixed, {}},
      {"xiph sizes beyond the payload", CMkvLacing::Xiph, Cat({{2, 100, 100}, Filled(150, 0)})},
      {"xiph one size beyond the payload", CMkvLacing::Xiph, Cat({{1, 255, 20}, Filled(250, 0)})},
      {"xiph run of 255 to the end", CMkvLacing::Xiph, {1, 255, 255, 255}},
      {"xiph count without sizes", CMkvLacing::Xiph, {3}},
      {"ebml first size beyond the payload", CMkvLacing::Ebml, Cat({{1}, Vint(50), Filled(49, 0)})},
      {"ebml sizes beyond the payload", CMkvLacing::Ebml, Cat({{2}, Vint(50), SignedVint(10), Filled(100, 0)})},
      {"ebml difference below zero", CMkvLacing::Ebml, Cat({{2}, Vint(100), SignedVint(-101), Filled(300, 0)})},
      {"ebml most negative difference", CMkvLacing::Ebml,
       Cat({{2}, Vint(100), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, Filled(300, 0)})},
      {"ebml largest difference", CMkvLacing::Ebml,
       Cat({{2}, Vint(100), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Filled(300, 0)})},
      {"ebml size cut off", CMkvLacing::Ebml, {1, 0x40}},
      {"ebml difference cut off", CMkvLacing::Ebml, {2, 0x81, 0x20}},
      {"unlaced frame too large for a byte array", CMkvLacing::None, {1, 2, 3}, uint64_t(1) << 32},
      {"fixed frames too large for a byte array", CMkvLacing::Fixed, {1}, uint64_t(3) << 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryLaceInput input(c.data, c.claimedExtra);
    std::vector<uint64_t> sizes{1, 2};
    EXPECT_EQ(ReadLaceSizes(c.lacing, input, sizes), E_FAIL);
    EXPECT_TRUE(sizes.empty());
    EXPECT_LE(input.Position(), c.data.size());
  }
}
