// The EBML builder is the base of every parser test, so it is checked two ways: its codings
// against hand-computed bytes and an independent scanner, and whole files against ffmpeg.
#include "support/ebml_builder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/corpus.h"
#include "support/ebml_scan.h"
#include "support/mkv_ids.h"
#include "support/temp_dir.h"

using namespace ebml_test;

// Compares with fixed bytes, then decodes with the separate scanner. Width 0 asks for the shortest
// form, and the cases sit on its limits: 0x3FFE is the last value to fit two bytes, and 0x3FFF
// needs three.
TEST(EbmlBuilder, VintCodings) {
  struct Case {
    uint64_t value;
    int width;
    Bytes expected;
  } cases[] = {
      {0, 1, {0x80}},
      {1, 0, {0x81}},
      {126, 0, {0xFE}},
      {127, 0, {0x40, 0x7F}},  // 0xFF would be the unknown-size coding
      {1, 2, {0x40, 0x01}},
      {0x3FFE, 0, {0x40 | 0x3F, 0xFE}},
      {0x3FFF, 0, {0x20, 0x3F, 0xFF}},
      {5, 4, {0x10, 0x00, 0x00, 0x05}},
      {5, 8, {0x01, 0, 0, 0, 0, 0, 0, 0x05}},
      {0xFFFFFFFFFFFFFEull, 8, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes coded = Vint(c.value, c.width);
    EXPECT_EQ(coded, c.expected);
    auto decoded = DecodeVint(coded, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value, c.value);
    EXPECT_EQ(decoded->width, static_cast<int>(c.expected.size()));
    EXPECT_FALSE(decoded->unknown);
  }
  for (int width = 1; width <= 8; ++width) {
    auto decoded = DecodeVint(UnknownSize(width), 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->unknown);
    EXPECT_EQ(decoded->width, width);
  }
  // 128 needs eight value bits, and one byte has room for seven.
  EXPECT_THROW(Vint(128, 1), std::invalid_argument);
}

TEST(EbmlBuilder, SignedVintUsesTheLacingBias) {
  EXPECT_EQ(SignedVint(0, 1), (Bytes{0xBF}));    // bias 63
  EXPECT_EQ(SignedVint(-63, 1), (Bytes{0x80}));
  EXPECT_EQ(SignedVint(63, 1), (Bytes{0xFE}));
  EXPECT_EQ(SignedVint(64), (Bytes{0x60, 0x3F}));  // 64 + 8191 = 0x203F in two bytes
  // -1 + 8191 is 0x1FFE, and the two-byte marker 0x4000 makes it 0x5FFE.
  EXPECT_EQ(SignedVint(-1, 2), (Bytes{0x5F, 0xFE}));
}

// Takes one ID of each length from one to four bytes and pairs it with all eight size widths.
TEST(EbmlBuilder, ElementsScanWithEveryIdAndSizeWidth) {
  const uint32_t idsOfEachLength[] = {ids::Void, ids::SeekID, ids::TimecodeScale, ids::Segment};
  for (uint32_t id : idsOfEachLength) {
    for (int width = 1; width <= 8; ++width) {
      SCOPED_TRACE(testing::Message() << std::hex << id << " width " << width);
      Bytes payload = Text("abc");
      // The second element is there to prove the first one's extent: if the header or size were
      // off, the scan would not find Timecode at the next position.
      Bytes data = Cat({Element(id, payload, width), Uint(ids::Timecode, 7)});
      auto level = ScanLevel(data, 0, data.size());
      ASSERT_EQ(level.size(), 2u);
      EXPECT_EQ(level[0].id, id);
      EXPECT_EQ(level[0].size, 3u);
      EXPECT_EQ(level[0].headerLength, Id(id).size() + static_cast<size_t>(width));
      EXPECT_EQ(level[1].id, ids::Timecode);
    }
  }
  // With no stated end, the cluster runs to the end of the scanned range. Its Timecode child must
  // therefore not show up as a second element at this level.
  Bytes unknown = UnknownSizeElement(ids::Cluster, Uint(ids::Timecode, 0), 8);
  auto level = ScanLevel(unknown, 0, unknown.size());
  ASSERT_EQ(level.size(), 1u);
  EXPECT_TRUE(level[0].unknownSize);
}

TEST(EbmlBuilder, TypedValues) {
  // Zero is still written as one payload byte, so the size byte is 0x81 (marker plus length 1),
  // not 0x80.
  EXPECT_EQ(Uint(ids::Timecode, 0), (Bytes{0xE7, 0x81, 0x00}));
  EXPECT_EQ(Uint(ids::Timecode, 0x1234, 4), (Bytes{0xE7, 0x84, 0x00, 0x00, 0x12, 0x34}));
  EXPECT_EQ(Int(ids::ReferenceBlock, -2), (Bytes{0xFB, 0x81, 0xFE}));
  EXPECT_EQ(Int(ids::ReferenceBlock, 200), (Bytes{0xFB, 0x82, 0x00, 0xC8}));
  // The payload is the IEEE single-precision pattern of 1.0, 0x3F800000, after a size of 4.
  EXPECT_EQ(Float(ids::Duration, 1.0, 4), (Bytes{0x44, 0x89, 0x84, 0x3F, 0x80, 0x00, 0x00}));
  EXPECT_EQ(Float(ids::Duration, 2.0), (Bytes{0x44, 0x89, 0x88, 0x40, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(String(ids::DocType, "webm"), (Bytes{0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'}));
  EXPECT_EQ(BigEndian(1, 10).size(), 10u);  // over-long payloads for parser fixtures
}

TEST(EbmlBuilder, BlockPayloadsForEveryLacing) {
  Bytes a{1, 2, 3}, b{4, 5}, c{6};
  // track 1, timecode -2, key frame
  EXPECT_EQ(BlockPayload({1, -2, kKeyFrame, Lacing::None, {a}}), (Bytes{0x81, 0xFF, 0xFE, 0x80, 1, 2, 3}));
  // After the flags come the count minus one (2) and the sizes 3 and 2; the size of `c` is left to
  // the reader.
  EXPECT_EQ(BlockPayload({1, 0, 0, Lacing::Xiph, {a, b, c}}), (Bytes{0x81, 0, 0, 0x02, 2, 3, 2, 1, 2, 3, 4, 5, 6}));
  // Fixed lacing sets 0x04 and writes only the count before the frames.
  EXPECT_EQ(BlockPayload({1, 0, 0, Lacing::Fixed, {b, b}}), (Bytes{0x81, 0, 0, 0x04, 1, 4, 5, 4, 5}));
  // EBML lacing: first size as a vint, then signed differences (-1 as 0xBE)
  EXPECT_EQ(BlockPayload({2, 1, 0, Lacing::Ebml, {a, b, c}}),
            (Bytes{0x82, 0, 1, 0x06, 2, 0x83, 0xBE, 1, 2, 3, 4, 5, 6}));
  // Xiph sizes of 255 and more take several bytes
  Bytes big(300, 9);
  Bytes xiph = BlockPayload({1, 0, 0, Lacing::Xiph, {big, c}});
  // Skips the track byte, two timecode bytes and the flags. What is left is the count minus one,
  // then 255 + 45 = 300.
  EXPECT_EQ(Bytes(xiph.begin() + 4, xiph.begin() + 7), (Bytes{1, 255, 45}));
  EXPECT_THROW(BlockPayload({1, 0, 0, Lacing::Fixed, {a, b}}), std::invalid_argument);
}

TEST(EbmlBuilder, DamageHelpers) {
  Bytes data{1, 2, 3, 4};
  // Both helpers take their data by value, so `data` is unchanged for the next check.
  EXPECT_EQ(Overwrite(data, 1, {9, 9}), (Bytes{1, 9, 9, 4}));
  EXPECT_EQ(Truncate(data, 2), (Bytes{1, 2}));
  EXPECT_THROW(Overwrite(data, 3, {1, 2}), std::out_of_range);
}

// A whole file from the builder, with every lacing and a BlockGroup, read by ffmpeg: the frames
// it finds must be the frames written, in order.
TEST(EbmlBuilder, FfmpegReadsBuiltFiles) {
  // Fills a frame with a repeatable pattern that starts at `seed`, so frames differ in content as
  // well as in length.
  auto frame = [](size_t size, uint8_t seed) {
    Bytes f(size);
    for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(seed + i * 7);
    return f;
  };
  // The two 41-byte frames have different seeds. Sizes alone could not show them swapped, but the
  // checksums do.
  std::vector<Bytes> frames{frame(40, 1), frame(300, 2), frame(41, 3), frame(41, 4),
                            frame(17, 5), frame(600, 6), frame(2, 7),  frame(90, 8)};
  // The sizes exercise the longer lace codings: 300 takes two Xiph bytes, and the step from 17 to
  // 600 is 583, past the one-byte limit of 63, so it takes a two-byte signed difference. The
  // frames are used in the order of the list, which the comparison at the end depends on.
  Bytes file = Cat({EbmlHeader("matroska"),
                    Segment({Info(1000000, 200.0),
                             Tracks({AudioTrack(1, "A_PCM/INT/LIT", 8000, 1, {Uint(ids::BitDepth, 8)})}),
                             Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::None, {frames[0]}}),
                                         SimpleBlock({1, 10, kKeyFrame, Lacing::Xiph, {frames[1], frames[2]}}),
                                         SimpleBlock({1, 20, kKeyFrame, Lacing::Fixed, {frames[3]}})}),
                             Cluster(100, {SimpleBlock({1, 0, kKeyFrame, Lacing::Ebml, {frames[4], frames[5], frames[6]}}),
                                           BlockGroup({{1, 50, 0, Lacing::None, {frames[7]}}, 10, {}})},
                                     /*unknownSize=*/true)},
                            /*unknownSize=*/true)});
  test_support::TempDir dir;
  std::string path = dir.Write("built.mkv", file);
  int status = 0;
  // Stream copy passes the stored bytes on without decoding, so each checksum covers a frame
  // exactly as written. Error text is merged into the output and shown if the command fails.
  std::string out = corpus::RunCommand(
      "ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framehash -hash CRC32 - 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  std::stringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;  // comments and messages
    std::vector<std::string> fields;
    std::stringstream ls(line);
    std::string f;
    while (std::getline(ls, f, ',')) fields.push_back(f);
    // The fields are stream, decoding time, presentation time, duration, size and hash; only the
    // last two are compared.
    ASSERT_EQ(fields.size(), 6u) << line;
    auto crcAt = fields[5].find(':');
    // Parses what follows the colon as hexadecimal. Without a colon, npos + 1 wraps to 0 and the
    // whole field is parsed.
    seen.emplace_back(std::stoull(fields[4]), static_cast<uint32_t>(std::stoul(fields[5].substr(crcAt + 1), nullptr, 16)));
  }
  // Must stop the test on a mismatch, because the loop below indexes `seen` by the number of
  // frames written.
  ASSERT_EQ(seen.size(), frames.size()) << out;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(seen[i].first, frames[i].size()) << i;
    EXPECT_EQ(seen[i].second, corpus::Crc32(frames[i].data(), frames[i].size())) << i;
  }
}
