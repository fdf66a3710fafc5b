/*
 * Builds PGS test data bottom-up: small helpers make segment payloads, Segment frames each one
 * with its type and length, and the two display set functions join the segments into one block's
 * bytes. PgsFile then places such blocks beside dummy video frames in one-second clusters. The
 * functions share no state, so display sets can be built in any order.
 */
#include "support/pgs_fixture.h"

#include <map>

#include "support/mkv_ids.h"

namespace pgs_test {
namespace {

using namespace ebml_test;

constexpr uint8_t kPalette = 0x14, kObject = 0x15, kComposition = 0x16, kWindows = 0x17, kEnd = 0x80;

Bytes Composition(uint16_t number, uint8_t state, const Bytes& objects, uint8_t objectCount) {
  return Segment(kComposition, Cat({BigEndian(1920, 2), BigEndian(1080, 2), {0x10},  // size, 23.976 fps
                                    BigEndian(number, 2), {state, 0x00, 0x00, objectCount}, objects}));
}

Bytes Window(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  return Segment(kWindows, Cat({{0x01, 0x00}, BigEndian(x, 2), BigEndian(y, 2), BigEndian(width, 2),
                                BigEndian(height, 2)}));
}

// Run-length coded rows of palette entry 1: a run of `width` pixels, then the end of the line.
Bytes OneColourRows(uint16_t width, uint16_t height) {
  // A width below 64 fits a one-byte length, so 8 gives 00 88 01. A larger one takes 14 bits over
  // two bytes, so 300 gives 00 C1 2C 01. Widths must stay below 16384, or the high bits run into
  // the 0xC0 flags.
  Bytes rows;
  for (uint16_t row = 0; row < height; ++row) {
    if (width < 64)
      Append(rows, {0x00, static_cast<uint8_t>(0x80 | width), 0x01});
    else
      Append(rows, {0x00, static_cast<uint8_t>(0xC0 | (width >> 8)), static_cast<uint8_t>(width), 0x01});
    Append(rows, {0x00, 0x00});
  }
  return rows;
}

}  // namespace

Bytes Segment(uint8_t type, const Bytes& payload) {
  // The length field has two bytes, so a payload may hold at most 65535 bytes.
  return Cat({{type}, BigEndian(payload.size(), 2), payload});
}

Bytes ShowDisplaySet(uint16_t composition, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  const Bytes object = Cat({BigEndian(0, 2), {0x00, 0x00}, BigEndian(x, 2), BigEndian(y, 2)});  // id 0, window 0
  // Palette 0, version 0: entry 1 opaque white (Y, Cr, Cb, alpha).
  const Bytes palette = Segment(kPalette, {0x00, 0x00, 0x01, 0xEB, 0x80, 0x80, 0xFF});
  const Bytes rle = OneColourRows(width, height);
  // For 100 x 2 pixels each row takes 6 bytes, so the picture and its stated length are 4 + 12 =
  // 16.
  const Bytes picture = Cat({BigEndian(width, 2), BigEndian(height, 2), rle});
  // Object 0, version 0, first and last in sequence, the data length (24 bits) counting the size.
  const Bytes objectData = Segment(kObject, Cat({BigEndian(0, 2), {0x00, 0xC0}, BigEndian(picture.size(), 3), picture}));
  return Cat({Composition(composition, 0x80, object, 1), Window(x, y, width, height), palette, objectData,
              Segment(kEnd, {})});
}

Bytes ClearDisplaySet(uint16_t composition) {
  return Cat({Composition(composition, 0x00, {}, 0), Window(0, 0, 0, 0), Segment(kEnd, {})});
}

Bytes PgsFile(const std::vector<Bytes>& displaySets, const std::vector<int>& timesMs) {
  // The map keeps clusters in time order; within one, video blocks precede subtitles.
  std::map<int, std::vector<Bytes>> clusters;  // by second
  int lastMs = 0;
  for (int t : timesMs) lastMs = std::max(lastMs, t);
  // Video runs up to 500 ms past the last time, and each full second starts with a key frame.
  for (int ms = 0; ms <= lastMs + 500; ms += 500)
    clusters[ms / 1000].push_back(
        SimpleBlock({1, static_cast<int16_t>(ms % 1000), ms % 1000 == 0 ? kKeyFrame : uint8_t{0}, Lacing::None,
                     {Bytes(8, static_cast<uint8_t>(ms / 500))}}));
  // Surplus entries in the longer vector add no subtitle block. A time of 1200 goes into cluster 1
  // at offset 200.
  for (size_t i = 0; i < displaySets.size() && i < timesMs.size(); ++i)
    clusters[timesMs[i] / 1000].push_back(
        BlockGroup({{2, static_cast<int16_t>(timesMs[i] % 1000), 0, Lacing::None, {displaySets[i]}}, {}, {}}));
  std::vector<Bytes> children = {
      Info(1000000, static_cast<double>(lastMs + 1000)),
      Tracks({VideoTrack(1, "V_VP8", 320, 240), TrackEntry(2, ids::kTrackSubtitle, "S_HDMV/PGS")})};
  for (const auto& [second, blocks] : clusters) children.push_back(Cluster(static_cast<uint64_t>(second) * 1000, blocks));
  // The qualifier is needed because plain Segment here means the PGS one.
  return Cat({EbmlHeader("matroska"), ebml_test::Segment(children)});
}

}  // namespace pgs_test
