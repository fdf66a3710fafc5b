// Element IDs, data sizes, typed values and payload readers over the bytes the builder writes.
#include "mkv/ebml/mkvvar.h"

#include <gtest/gtest.h>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"
#include "mkv/ebml/mkvpayload.h"
#include "support/ebml_builder.h"
#include "support/memory_reader.h"

using namespace ebml_test;
using test_support::MemoryReader;

namespace {

// A root over `bytes` and an element whose payload starts at offset 0 with `payloadSize`
// bytes (the whole data unless given).
struct Over {
  // A `payloadSize` given here may disagree with the bytes really present, which is how tests
  // claim payloads that run past the end or stop before a sentinel.
  explicit Over(Bytes bytes, std::optional<uint64_t> payloadSize = std::nullopt)
      : reader(std::move(bytes)), root(&reader, true), element(&root) {
    // The size is put in by hand because no element header is parsed, so the root's position still
    // stands at the first payload byte.
    element.size.value = payloadSize.value_or(root.length);
  }
  // Declaration order matters: `root` takes the address of `reader` and `element` that of `root`,
  // so each must be built after, and destroyed before, the one it points to.
  MemoryReader reader;
  CMkvFileRoot root;
  CMkvElement element;
};

}  // namespace

// An ID keeps its length marker as part of the value: 0x42 0x86 gives 0x4286, not 0x0286. The
// leading zero bits of the first byte set the length, so 0x0F, with four of them, asks for five
// bytes and fails.
TEST(MkvVar, ElementIds) {
  struct Case {
    Bytes bytes;
    HRESULT hr;
    uint32_t value;
  } cases[] = {
      {{0x1A, 0x45, 0xDF, 0xA3}, S_OK, 0x1A45DFA3},
      {{0xA3}, S_OK, 0xA3},
      {{0x42, 0x86}, S_OK, 0x4286},
      {{0x2A, 0xD7, 0xB1}, S_OK, 0x2AD7B1},
      {{0x0F, 0xFF, 0xFF, 0xFF, 0xFF}, E_FAIL, 0},  // longer than 4 bytes
      {{0x1A, 0x45}, E_FAIL, 0},                    // cut short by the end of the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Over f(c.bytes);
    CMkvID id;
    EXPECT_EQ(id.Parse(f.element), c.hr);
    EXPECT_EQ(id.isSet, SUCCEEDED(c.hr));
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(id.value, c.value);
      EXPECT_EQ(f.root.position, c.bytes.size());
    }
  }
}

// Unlike an ID, a size drops its marker bit: 0x40 0x02 is two bytes long and gives 2. Value bits
// that are all ones mean an unknown size, while one less, as in the case ending in 0xFE, is an
// ordinary number and is returned even though it exceeds the data. Signed sizes subtract a bias
// that depends on the width: 63 for one byte, so 0x80 gives 0 - 63, and 8191 for two, so 0x60 0x00
// gives 8192 - 8191 = 1.
TEST(MkvVar, DataSizes) {
  constexpr uint64_t kBehind = 100;  // payload bytes behind every size field
  struct Case {
    Bytes bytes;
    bool isSigned;
    HRESULT hr;
    uint64_t value;  // kUnknown: the bytes from behind the size field to the end
  } cases[] = {
      {{0x81}, false, S_OK, 1},
      {{0x80}, false, S_OK, 0},
      {{0x40, 0x02}, false, S_OK, 2},
      {{0x10, 0x00, 0x01, 0x00}, false, S_OK, 256},
      {{0xFF}, false, S_OK, kBehind},
      {{0x7F, 0xFF}, false, S_OK, kBehind},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, S_OK, kBehind},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, false, S_OK, 0xFFFFFFFFFFFFFEull},
      {{0x00}, false, E_FAIL, 0},
      {{0xBF}, true, S_OK, 0},
      {{0x80}, true, S_OK, static_cast<uint64_t>(-63)},
      {{0xFE}, true, S_OK, 63},
      {{0x5F, 0xFF}, true, S_OK, 0},
      {{0x60, 0x00}, true, S_OK, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + (c.isSigned ? " signed" : ""));
    Bytes data = c.bytes;
    // The filler makes an unknown size measurable: with 0xFF the data is 101 bytes long, and 100
    // remain after the one-byte field.
    data.resize(c.bytes.size() + kBehind, 0xAA);
    Over f(data);
    CMkvSignedLength signedLength;
    CMkvLength plain;
    // Both kinds are parsed through the base type, so the signed cases also need the bias applied
    // through a CMkvLength reference; without it 0xBF would give 63 instead of 0.
    CMkvLength& length = c.isSigned ? signedLength : plain;
    EXPECT_EQ(length.Parse(f.element), c.hr);
    EXPECT_EQ(length.isSet, SUCCEEDED(c.hr));
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(length.value, c.value);
      EXPECT_EQ(f.root.position, c.bytes.size());
    }
  }
}

// Payloads are big-endian, and the signed reading extends the top bit of the first byte that
// counts: 0xFF is -1, but 0x00 0xFF stays 255. An empty payload is a valid zero and still marks
// the value as set. In the ten-byte case the two 0x7F bytes drop out, so the sign comes from the
// 0xFF after them.
TEST(MkvVar, Integers) {
  struct Case {
    Bytes payload;
    uint64_t unsignedValue;
    int64_t signedValue;
  } cases[] = {
      {{}, 0, 0},
      {{0x05}, 5, 5},
      {{0xFF}, 0xFF, -1},
      {{0x80, 0x00}, 0x8000, -32768},
      {{0x00, 0xFF}, 0xFF, 255},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708ull, 0x0102030405060708ll},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFFFFFFFFFEull, -2},
      // Longer than 8 bytes: the last 8 bytes count.
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, 5, 5},
      {{0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFFFFull, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.payload));
    Bytes data = c.payload;
    data.push_back(0xEE);  // a sentinel the parse must not read
    {
      Over f(data, c.payload.size());
      CMkvUInt u;
      EXPECT_EQ(u.Parse(f.element), S_OK);
      EXPECT_TRUE(u.isSet);
      EXPECT_EQ(u.value, c.unsignedValue);
      EXPECT_EQ(f.root.position, c.payload.size());
    }
    {
      // A fresh fixture is needed because the unsigned parse has already moved the first root past
      // the payload.
      Over f(data, c.payload.size());
      CMkvInt i;
      EXPECT_EQ(i.Parse(f.element), S_OK);
      EXPECT_TRUE(i.isSet);
      EXPECT_EQ(i.value, c.signedValue);
      EXPECT_EQ(f.root.position, c.payload.size());
    }
  }
}

// Both integer types must fail and stay unset when the claimed size exceeds the two bytes present.
TEST(MkvVar, IntegerPayloadRunningPastTheEndFails) {
  Over f({0x01, 0x02}, 0x7FFFFFF0);
  CMkvUInt u;
  EXPECT_EQ(u.Parse(f.element), E_FAIL);
  EXPECT_FALSE(u.isSet);
  Over g({0x01, 0x02}, 0x7FFFFFF0);
  CMkvInt i;
  EXPECT_EQ(i.Parse(g.element), E_FAIL);
  EXPECT_FALSE(i.isSet);
  EXPECT_LT(f.reader.calls.size() + g.reader.calls.size(), 64u);  // no byte-by-byte walk over 2 GB
}

TEST(MkvVar, Floats) {
  struct Case {
    Bytes payload;
    HRESULT hr;
    double value;
  } cases[] = {
      {{0x3F, 0x80, 0x00, 0x00}, S_OK, 1.0},
      {{0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, S_OK, 2.0},
      {{0x46, 0xFA, 0x00, 0x00}, S_OK, 32000.0},
      {{0x40, 0xE5, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00}, S_OK, 44100.0},
      {{0x3F, 0x80, 0x00, 0x00, 0x00}, E_FAIL, 0.0},
      {Bytes(10, 0x40), E_FAIL, 0.0},
      {{}, S_OK, 0.0},  // an empty float is 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.payload));
    Over f(c.payload.empty() ? Bytes{0} : c.payload, c.payload.size());
    CMkvFloat v;
    EXPECT_EQ(v.Parse(f.element), c.hr);
    EXPECT_EQ(v.isSet, SUCCEEDED(c.hr));
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(f.root.position, SUCCEEDED(c.hr) ? c.payload.size() : 0u);  // a bad size reads nothing
  }
}

// These types read a fixed one or two bytes, so a claimed size of 100 over four bytes does no
// harm, and successive parses walk through one payload: 0x81 first, then 0xFF 0xFE as -2.
TEST(MkvVar, ByteAndShortIgnoreThePayloadSize) {
  Over f({0x81, 0xFF, 0xFE, 0x12}, 100);
  CMkvByte flags;
  EXPECT_EQ(flags.Parse(f.element), S_OK);
  EXPECT_EQ(flags.value, 0x81);
  CMkvShort timecode;
  EXPECT_EQ(timecode.Parse(f.element), S_OK);
  EXPECT_EQ(timecode.value, -2);
  EXPECT_EQ(f.root.position, 3u);
  // At the end of the data: set, but the read's failure comes back.
  CMkvShort cut;
  // Only 0x12 is left, one byte short of what is needed. Since `isSet` becomes true even so, only
  // the returned HRESULT reveals the failure.
  EXPECT_EQ(cut.Parse(f.element), E_FAIL);
  EXPECT_TRUE(cut.isSet);
  EXPECT_EQ(cut.value, 0);
}

TEST(MkvPayload, NarrowStringStopsAtZeroAndConsumesThePayload) {
  // The size of 6 leaves out 'Z'. The text ends at the zero at index 3, yet the position must
  // reach 6, or the leftover bytes would be taken for the next element.
  Over f({'e', 'n', 'g', 0, 'x', 'y', 'Z'}, 6);
  CMkvNarrowString s = "und";
  EXPECT_EQ(ReadNarrowString(s, f.element), S_OK);
  EXPECT_EQ(s, "eng");
  EXPECT_EQ(f.root.position, 6u);

  Over g({'f', 'r'});
  EXPECT_EQ(ReadNarrowString(s, g.element), S_OK);  // a later element replaces the text
  EXPECT_EQ(s, "fr");
  // An empty payload clears the string instead of leaving the earlier text in place.
  Over empty({'q'}, 0);
  EXPECT_EQ(ReadNarrowString(s, empty.element), S_OK);
  EXPECT_EQ(s, "");
}

TEST(MkvPayload, Utf8StringBecomesUtf16) {
  // The two-byte sequence 0xC3 0xA9 becomes the single unit 0xE9 and the three bytes 0xE2 0x82
  // 0xAC become 0x20AC. The zero ends the text, but all eight bytes are consumed.
  Over f(Bytes{'C', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0, 'x'});
  CMkvWideString s;
  EXPECT_EQ(ReadUtf8String(s, f.element), S_OK);
  EXPECT_EQ(s, (CMkvWideString{WCHAR('C'), WCHAR(0xE9), WCHAR(0x20AC)}));
  EXPECT_EQ(f.root.position, 8u);
}

TEST(MkvPayload, BytesKeepTheirCountAndAZeroBehind) {
  Over f({'V', '_', 'V', 'P', '8'});
  CMkvByteArray b;
  EXPECT_EQ(ReadBytes(b, f.element), S_OK);
  EXPECT_EQ(b.size(), 5u);
  EXPECT_TRUE(b.TextEquals("V_VP8"));
  // Equality compares the full length, so a mere prefix matches only in TextStartsWith.
  EXPECT_FALSE(b.TextEquals("V_VP"));
  EXPECT_TRUE(b.TextStartsWith("V_VP"));
  EXPECT_EQ(b.data()[5], 0);  // text() is terminated although the payload was not
}

// A string or byte-array payload that runs past the end of the data, or does not fit 32 bits,
// is rejected before anything is allocated for it; the field keeps its value.
TEST(MkvPayload, OversizedPayloadsAreRejected) {
  // Cut to 32 bits, the last size would become 2 and seem to fit the six bytes, so the check has
  // to use the full 64-bit value.
  struct Case {
    const char* what;
    uint64_t size;
  } cases[] = {
      {"past the end", 7},
      {"3 GiB claimed in 6 bytes", 3ull << 30},
      {"above 32 bits", (1ull << 32) + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One fixture serves all three readers because a rejected payload must not move the position
    // or touch the data.
    Over f({'a', 'b', 'c', 'd', 'e', 'f'}, c.size);
    CMkvNarrowString narrow = "keep";
    CMkvWideString wide = {WCHAR('k')};
    CMkvByteArray bytes;
    // The fields are filled beforehand so that a reader which clears its target before checking
    // the size would be noticed.
    ASSERT_EQ(bytes.Assign(std::span<const BYTE>(reinterpret_cast<const BYTE*>("kb"), 2)), S_OK);
    EXPECT_EQ(ReadNarrowString(narrow, f.element), E_FAIL);
    EXPECT_EQ(ReadUtf8String(wide, f.element), E_FAIL);
    EXPECT_EQ(ReadBytes(bytes, f.element), E_FAIL);
    EXPECT_EQ(narrow, "keep");
    EXPECT_EQ(wide, CMkvWideString{WCHAR('k')});
    EXPECT_TRUE(bytes.TextEquals("kb"));
    EXPECT_TRUE(f.reader.calls.empty());
  }
}
