#include "mkv/demux/mkvkeyframes.h"

#include <memory>

#include "mkv/demux/mkvblock.h"
#include "mkv/demux/mkvcluster.h"
#include "mkv/demux/mkvreadingstate.h"

namespace {

// How far into the data a track's key flags are looked for: a track whose first blocks all lack
// them has a muxer that never writes them.
constexpr int kClustersLookedAt = 8;

// Reads bits from the most significant one on; past the end every bit reads as 1, which makes
// no frame a key frame.
class BitReader {
 public:
  explicit BitReader(std::span<const BYTE> bytes) : data(bytes) {}
  unsigned Bit() {
    if (at >= data.size() * 8) return 1;
    const unsigned bit = (data[at / 8] >> (7 - at % 8)) & 1;
    ++at;
    return bit;
  }

 private:
  std::span<const BYTE> data;
  size_t at = 0;
};

// The NAL units of a frame with length fields of `lengthSize` bytes; calls `isKey` on each unit's
// first byte until it answers true. A length that runs past the frame ends the walk.
template <typename Test>
bool AnyNalUnit(std::span<const BYTE> frame, int lengthSize, Test isKey) {
  if (lengthSize < 1 || lengthSize > 4) return false;
  size_t at = 0;
  while (frame.size() - at > static_cast<size_t>(lengthSize)) {
    uint64_t length = 0;
    for (int i = 0; i < lengthSize; ++i) length = length << 8 | frame[at++];
    if (length == 0) continue;
    if (length > frame.size() - at) return false;
    if (isKey(frame[at])) return true;
    at += static_cast<size_t>(length);
  }
  return false;
}

// The length field's width from the codec private data: avcC byte 4, hvcC byte 21 (low two
// bits plus one); 4 when the record is too short.
int LengthSizeAt(const CMkvTrackEntry& track, size_t offset) {
  const std::span<const BYTE> record = track.CodecPrivate.span();
  return record.size() > offset ? (record[offset] & 3) + 1 : 4;
}

bool Vp8(std::span<const BYTE> frame, const CMkvTrackEntry&) { return IsVp8KeyFrame(frame); }
bool Vp9(std::span<const BYTE> frame, const CMkvTrackEntry&) { return IsVp9KeyFrame(frame); }
bool Avc(std::span<const BYTE> frame, const CMkvTrackEntry& track) {
  return IsAvcKeyFrame(frame, LengthSizeAt(track, 4));
}
bool Hevc(std::span<const BYTE> frame, const CMkvTrackEntry& track) {
  return IsHevcKeyFrame(frame, LengthSizeAt(track, 21));
}
bool Av1(std::span<const BYTE> frame, const CMkvTrackEntry&) { return IsAv1KeyFrame(frame); }

}  // namespace

// The frame tag's first bit is 0 for a key frame, which also carries the start code 9D 01 2A.
bool IsVp8KeyFrame(std::span<const BYTE> frame) {
  return frame.size() >= 6 && !(frame[0] & 1) && frame[3] == 0x9D && frame[4] == 0x01 && frame[5] == 0x2A;
}

// Uncompressed header: frame marker 2, profile (two bits, a reserved bit for profile 3),
// show_existing_frame, then frame_type 0 for a key frame.
bool IsVp9KeyFrame(std::span<const BYTE> frame) {
  BitReader bits(frame);
  if (bits.Bit() != 1 || bits.Bit() != 0) return false;
  const unsigned low = bits.Bit();
  const unsigned profile = bits.Bit() << 1 | low;
  if (profile == 3 && bits.Bit() != 0) return false;
  if (bits.Bit() != 0) return false;  // shows an earlier frame
  return bits.Bit() == 0;
}

// An IDR slice (NAL unit type 5).
bool IsAvcKeyFrame(std::span<const BYTE> frame, int lengthSize) {
  return AnyNalUnit(frame, lengthSize, [](BYTE header) { return (header & 0x1F) == 5; });
}

// An IRAP picture: NAL unit types 16 to 23 (BLA, IDR, CRA and the reserved IRAP types).
bool IsHevcKeyFrame(std::span<const BYTE> frame, int lengthSize) {
  return AnyNalUnit(frame, lengthSize, [](BYTE header) {
    const int type = (header >> 1) & 0x3F;
    return type >= 16 && type <= 23;
  });
}

// The first frame (OBU type 6) or frame header (type 3) OBU of the temporal unit: not
// show_existing_frame, and frame_type KEY_FRAME (0). Files carry OBUs with size fields.
bool IsAv1KeyFrame(std::span<const BYTE> frame) {
  size_t at = 0;
  while (at < frame.size()) {
    const BYTE header = frame[at++];
    const int type = (header >> 3) & 0x0F;
    if (header & 0x04) ++at;  // extension header
    uint64_t size = frame.size() > at ? frame.size() - at : 0;
    if (header & 0x02) {  // leb128 size
      size = 0;
      for (int i = 0; i < 8; ++i) {
        if (at >= frame.size()) return false;
        const BYTE b = frame[at++];
        size |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
      }
    }
    if (at > frame.size() || size > frame.size() - at) return false;
    if (type == 3 || type == 6) {
      BitReader bits(frame.subspan(at, static_cast<size_t>(size)));
      if (bits.Bit() != 0) return false;
      return bits.Bit() == 0 && bits.Bit() == 0;
    }
    at += static_cast<size_t>(size);
  }
  return false;
}

bool IsTrueHdMajorSync(std::span<const BYTE> frame) {
  return frame.size() >= 8 && frame[4] == 0xF8 && frame[5] == 0x72 && frame[6] == 0x6F &&
         (frame[7] == 0xBA || frame[7] == 0xBB);
}

BitstreamKeyTest FindBitstreamKeyTest(const CMkvTrackEntry& track) {
  static const struct {
    const char* codecId;
    BitstreamKeyTest test;
  } kTests[] = {{"V_VP8", Vp8}, {"V_VP9", Vp9}, {"V_MPEG4/ISO/AVC", Avc}, {"V_MPEGH/ISO/HEVC", Hevc}, {"V_AV1", Av1}};
  for (const auto& entry : kTests)
    if (track.CodecID.TextEquals(entry.codecId)) return entry.test;
  return nullptr;
}

HRESULT TrackLacksKeyFlags(CMkvFileRoot* root, uint64_t trackNumber, bool& lacks) {
  lacks = false;
  CMkvReadingState walk;
  const HRESULT init = walk.Init(root, kNoTrackNumber, nullptr);
  if (FAILED(init)) {  // no cluster to look at, unless it could not be read
    const HRESULT lost = walk.cursor ? walk.cursor->TakeReadFailure() : S_OK;
    return FAILED(lost) ? lost : init == E_OUTOFMEMORY ? init : S_OK;
  }
  bool seen = false, key = false;
  int clusters = 0;
  do {
    for (std::unique_ptr<CMkvElement> block = FirstBlockChild(walk.cluster.get()); block;) {
      CMkvBlock header;
      if (SUCCEEDED(ParseAnyBlock(header, block.get())) && header.TrackNumber.isSet &&
          header.TrackNumber.value == trackNumber) {
        key = header.IsKeyFrame();
        seen = true;
        if (key) break;
      }
      if (!NextBlockSibling(block.get())) break;
    }
  } while (!key && ++clusters < kClustersLookedAt && walk.NextCluster());
  // The walk steps over what it failed to read as over damaged data: a key block may be among it.
  const HRESULT lost = walk.cursor->TakeReadFailure();
  if (FAILED(lost)) return lost;
  lacks = seen && !key;
  return S_OK;
}
