// Frames laid out for their Media Foundation subtype: length-prefixed NAL units as Annex B (with
// the parameter sets before key frames, damaged lengths cut off), big-endian PCM byte-swapped.
#include "mkv/mftypes/sample_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using mftypes::SampleLayout;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A length field of `size` bytes, big-endian.
Bytes Length(size_t value, unsigned size) {
  Bytes field(size);
  for (unsigned i = 0; i < size; ++i) field[size - 1 - i] = static_cast<BYTE>(value >> (8 * i));
  return field;
}

// The frame laid out by copying; where the layout allows it, laying it out where it stands (as
// delivery does when it reads a frame straight into its sample) must give the same bytes.
Bytes LaidOut(const SampleLayout& layout, const Bytes& frame, bool key) {
  Bytes out(mftypes::LaidOutSize(layout, frame, key) + 1, 0xEE);  // one guard byte
  mftypes::LayOut(layout, frame, key, out.data());
  EXPECT_EQ(out.back(), 0xEE) << "written past the laid-out size";
  out.pop_back();
  if (mftypes::LaysOutInPlace(layout)) {
    Bytes buffer(mftypes::InPlaceFrameOffset(layout, key), 0xDD);
    buffer.insert(buffer.end(), frame.begin(), frame.end());
    const size_t size = mftypes::LayOutInPlace(layout, buffer, key);
    EXPECT_LE(size, buffer.size());
    buffer.resize(std::min(size, buffer.size()));
    EXPECT_EQ(buffer, out) << "laid out in place";
  }
  return out;
}

const Bytes kStart = {0, 0, 0, 1};
const Bytes kSlice = {0x65, 0x88, 0x84, 0x00, 0x21};
const Bytes kSei = {0x06, 0x05, 0x01};
const Bytes kParameterSets = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};

SampleLayout AnnexB(unsigned lengthSize) {
  SampleLayout layout;
  layout.kind = SampleLayout::Kind::kAnnexB;
  layout.lengthSize = lengthSize;
  layout.parameterSets = kParameterSets;
  return layout;
}

TEST(SampleLayout, AnnexBForEveryLengthSize) {
  for (unsigned size = 1; size <= 4; ++size) {
    SCOPED_TRACE("length size " + std::to_string(size));
    const Bytes frame = Join({Length(kSei.size(), size), kSei, Length(kSlice.size(), size), kSlice});
    EXPECT_EQ(LaidOut(AnnexB(size), frame, false), Join({kStart, kSei, kStart, kSlice}));
    EXPECT_EQ(LaidOut(AnnexB(size), frame, true), Join({kParameterSets, kStart, kSei, kStart, kSlice}));
  }
}

TEST(SampleLayout, DamagedFramesKeepTheirWholeUnits) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes expected;  // not a key frame
  };
  const Case cases[] = {
      {"zero length between units", Join({Length(3, 4), kSei, Length(0, 4), Length(5, 4), kSlice}),
       Join({kStart, kSei, kStart, kSlice})},
      {"length past the frame", Join({Length(3, 4), kSei, Length(6, 4), kSlice}), Join({kStart, kSei})},
      {"huge length", Join({Length(0xFFFFFFFF, 4), kSlice}), {}},
      {"length field cut short", Join({Length(3, 4), kSei, {0, 0}}), Join({kStart, kSei})},
      {"empty frame", {}, {}},
      {"only a zero length", Length(0, 4), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LaidOut(AnnexB(4), c.frame, false), c.expected);
    // A damaged key frame still gets the parameter sets in front.
    EXPECT_EQ(LaidOut(AnnexB(4), c.frame, true), Join({kParameterSets, c.expected}));
  }
}

TEST(SampleLayout, AsStoredAndByteSwappedPcm) {
  const Bytes frame = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(LaidOut(SampleLayout{}, frame, true), frame);
  SampleLayout swap;
  swap.kind = SampleLayout::Kind::kSwapBytes;
  swap.sampleBytes = 2;
  EXPECT_EQ(LaidOut(swap, frame, false), (Bytes{2, 1, 4, 3, 6, 5, 7}));  // the last odd byte as it was
  swap.sampleBytes = 3;
  EXPECT_EQ(LaidOut(swap, frame, false), (Bytes{3, 2, 1, 6, 5, 4, 7}));
  swap.sampleBytes = 4;
  EXPECT_EQ(LaidOut(swap, frame, false), (Bytes{4, 3, 2, 1, 5, 6, 7}));
}

}  // namespace
