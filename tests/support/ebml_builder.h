// Writes EBML and Matroska bytes for tests: element IDs, data sizes in any coding (1 to 8
// bytes, or unknown), typed values, masters, blocks with every lacing, and damaged bytes.
// Every function returns plain bytes, so fixtures are built by concatenation:
//
//   Bytes file = Cat({EbmlHeader("matroska"),
//                     Segment({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 320, 240)}),
//                              Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::None, {frame}})})})});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ebml_test {

using Bytes = std::vector<uint8_t>;

// ---- Primitives -------------------------------------------------------------------------------
// An element ID as written in the file (its length marker is part of the value, e.g. 0x1A45DFA3).
Bytes Id(uint32_t id);
// A data size coded in `width` bytes (1..8); 0 picks the shortest coding that is not all ones.
Bytes Size(uint64_t size, int width = 0);
// The reserved "unknown size" coding: all value bits set, in `width` bytes.
Bytes UnknownSize(int width = 1);
// A variable-length unsigned integer (the same coding as a size), e.g. a block's track number.
Bytes Vint(uint64_t value, int width = 0);
// A signed variable-length integer as used by EBML lacing (value biased by 2^(7*width-1) - 1).
Bytes SignedVint(int64_t value, int width = 0);
// Bytes of `value` big-endian in exactly `bytes` bytes (0 = shortest, at least 1).
Bytes BigEndian(uint64_t value, int bytes = 0);
Bytes Cat(std::initializer_list<Bytes> parts);
void Append(Bytes& to, const Bytes& more);
Bytes Text(std::string_view text);  // the characters, no terminator

// ---- Elements ---------------------------------------------------------------------------------
Bytes Element(uint32_t id, const Bytes& payload, int sizeWidth = 0);
Bytes UnknownSizeElement(uint32_t id, const Bytes& payload, int sizeWidth = 1);
Bytes Master(uint32_t id, std::initializer_list<Bytes> children, int sizeWidth = 0);
Bytes Master(uint32_t id, const std::vector<Bytes>& children, int sizeWidth = 0);
Bytes Uint(uint32_t id, uint64_t value, int bytes = 0);
Bytes Int(uint32_t id, int64_t value, int bytes = 0);
Bytes Float(uint32_t id, double value, int bytes = 8);  // 4 or 8 bytes (0 bytes: empty payload)
Bytes String(uint32_t id, std::string_view value);
Bytes Binary(uint32_t id, const Bytes& value);

// ---- Blocks -----------------------------------------------------------------------------------
enum class Lacing : uint8_t { None = 0, Xiph = 1, Fixed = 2, Ebml = 3 };
constexpr uint8_t kKeyFrame = 0x80;     // SimpleBlock flag
constexpr uint8_t kInvisible = 0x08;
constexpr uint8_t kDiscardable = 0x01;

struct BlockSpec {
  uint64_t track = 1;
  int16_t timecode = 0;  // relative to the cluster's timecode
  uint8_t flags = 0;     // kKeyFrame etc.; the lacing bits are set from `lacing`
  Lacing lacing = Lacing::None;
  std::vector<Bytes> frames;
};

// Track number, relative timecode, flags, lace header and frames: the payload of a Block or
// SimpleBlock. With Lacing::None the frames are concatenated.
Bytes BlockPayload(const BlockSpec& block);
Bytes SimpleBlock(const BlockSpec& block);
struct BlockGroupSpec {
  BlockSpec block;  // its key-frame flag is ignored: BlockGroups mark non-key frames by references
  std::optional<uint64_t> duration;
  std::vector<int64_t> references;
};
Bytes BlockGroup(const BlockGroupSpec& group);

// ---- Damage -----------------------------------------------------------------------------------
Bytes Overwrite(Bytes data, size_t offset, std::initializer_list<uint8_t> bytes);
Bytes Truncate(Bytes data, size_t length);

// ---- Content compression ----------------------------------------------------------------------
// `data` deflated as a zlib stream (with its header), as a ContentCompAlgo 0 track stores a frame.
Bytes Deflate(const Bytes& data);

// ---- Matroska conveniences --------------------------------------------------------------------
Bytes EbmlHeader(std::string_view docType = "matroska", uint64_t readVersion = 2, uint64_t docTypeVersion = 4);
Bytes Segment(std::initializer_list<Bytes> children, bool unknownSize = false);
Bytes Segment(const std::vector<Bytes>& children, bool unknownSize = false);
Bytes Info(uint64_t timecodeScale = 1000000, std::optional<double> duration = std::nullopt);
Bytes Tracks(std::initializer_list<Bytes> entries);
// A TrackEntry with number, uid, type, codec ID and any further children.
Bytes TrackEntry(uint64_t number, uint64_t type, std::string_view codecId, std::initializer_list<Bytes> extra = {});
Bytes VideoTrack(uint64_t number, std::string_view codecId, uint64_t width, uint64_t height,
                 std::initializer_list<Bytes> extra = {});
Bytes AudioTrack(uint64_t number, std::string_view codecId, double samplingFrequency, uint64_t channels,
                 std::initializer_list<Bytes> extra = {});
Bytes Cluster(uint64_t timecode, const std::vector<Bytes>& blocks, bool unknownSize = false);

}  // namespace ebml_test
