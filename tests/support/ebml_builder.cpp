/*
 * Builds Matroska byte strings for tests from the inside out: payloads are made first, then
 * wrapped in an ID and a size measured from the finished payload, so no size has to be patched
 * later. Number encoders form the base, typed elements sit on them, and blocks, tracks, clusters
 * and segments are joined from those. Children keep the order in which they are given. Helpers at
 * the end of the chain damage or compress finished bytes, and leave the sizes already written as
 * they were.
 */
#include "support/ebml_builder.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

#include "support/mkv_ids.h"

namespace ebml_test {

namespace {

// For example, 126 fits one byte, but 127 would be all ones there and so takes two.
int ShortestVintWidth(uint64_t value) {
  // A width w holds values up to 2^(7w) - 2; all ones is reserved for "unknown".
  for (int w = 1; w <= 8; ++w)
    if (value < (uint64_t(1) << (7 * w)) - 1) return w;
  throw std::invalid_argument("value does not fit a vint");
}

}  // namespace

// IDs carry their length marker within the value, so they are written as they stand, without vint
// coding: 0x4286 becomes 42 86.
Bytes Id(uint32_t id) {
  Bytes out;
  int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(id >> (8 * i)));
  return out;
}

// Sets a marker bit just above the 7 * width value bits; its position tells a reader the width.
// 300 needs two bytes: 0x012C with marker 0x4000 gives 41 2C. Width 0 picks the shortest.
Bytes Vint(uint64_t value, int width) {
  if (width == 0) width = ShortestVintWidth(value);
  if (width < 1 || width > 8) throw std::invalid_argument("vint width");
  // An all-ones value passes when the width is given explicitly, because UnknownSize depends on
  // it.
  if (width < 8 && value >= (uint64_t(1) << (7 * width))) throw std::invalid_argument("vint value too large");
  Bytes out(static_cast<size_t>(width));
  uint64_t coded = value | (uint64_t(1) << (7 * width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(coded);
    coded >>= 8;
  }
  // At eight bytes the first one holds the marker alone; the value has the other seven.
  if (width == 8) out[0] = 0x01;
  return out;
}

Bytes Size(uint64_t size, int width) { return Vint(size, width); }

// All value bits set: FF at width 1, 01 followed by seven FF at width 8.
Bytes UnknownSize(int width) {
  if (width < 1 || width > 8) throw std::invalid_argument("size width");
  return Vint((uint64_t(1) << (7 * width)) - 1, width);
}

// Stores the value plus a bias of 2^(7w-1) - 1, so that it is never negative in range. One byte
// has bias 63 and covers -63 to 63: -1 is stored as 62, byte BE. 64 would reach the reserved 127,
// so it moves to two bytes.
Bytes SignedVint(int64_t value, int width) {
  if (width == 0) {
    for (width = 1; width < 8; ++width) {
      int64_t bias = (int64_t(1) << (7 * width - 1)) - 1;
      if (value >= -bias && value <= bias) break;
    }
  }
  int64_t bias = (int64_t(1) << (7 * width - 1)) - 1;
  return Vint(static_cast<uint64_t>(value + bias), width);
}

// Width 0 takes the fewest bytes that hold the value, but at least one, so zero becomes a single
// 00. An explicit width that is too small drops the high bytes.
Bytes BigEndian(uint64_t value, int bytes) {
  if (bytes == 0) {
    bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  }
  // Wider than 8 bytes: zero padding in front (for fixtures of over-long payloads).
  Bytes out(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) {
    int shift = 8 * (bytes - 1 - i);
    // Shifting a 64-bit value by 64 or more is undefined, hence the test for the padding bytes.
    out[static_cast<size_t>(i)] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The size counts the payload only, not the ID or the size field itself.
Bytes Element(uint32_t id, const Bytes& payload, int sizeWidth) {
  return Cat({Id(id), Size(payload.size(), sizeWidth), payload});
}

Bytes UnknownSizeElement(uint32_t id, const Bytes& payload, int sizeWidth) {
  return Cat({Id(id), UnknownSize(sizeWidth), payload});
}

Bytes Master(uint32_t id, const std::vector<Bytes>& children, int sizeWidth) {
  Bytes payload;
  for (const Bytes& c : children) Append(payload, c);
  return Element(id, payload, sizeWidth);
}

Bytes Master(uint32_t id, std::initializer_list<Bytes> children, int sizeWidth) {
  return Master(id, std::vector<Bytes>(children), sizeWidth);
}

Bytes Uint(uint32_t id, uint64_t value, int bytes) { return Element(id, BigEndian(value, bytes)); }

// Picks the shortest two's complement form that keeps the sign: 127 and -128 fit one byte, while
// 128 needs two (00 80), since 80 alone would read as -128.
Bytes Int(uint32_t id, int64_t value, int bytes) {
  if (bytes == 0) {
    bytes = 1;
    while (bytes < 8) {
      int64_t lo = -(int64_t(1) << (8 * bytes - 1)), hi = (int64_t(1) << (8 * bytes - 1)) - 1;
      if (value >= lo && value <= hi) break;
      ++bytes;
    }
  }
  return Element(id, BigEndian(static_cast<uint64_t>(value), bytes));
}

// Width 0 writes an empty payload and ignores the value; EBML reads that as 0.0. Width 4 rounds to
// float, and any other width writes 8 bytes.
Bytes Float(uint32_t id, double value, int bytes) {
  if (bytes == 0) return Element(id, {});
  if (bytes == 4) {
    float f = static_cast<float>(value);
    uint32_t bits;
    // Copies the bit pattern, so that BigEndian can write it in the same order on any host.
    std::memcpy(&bits, &f, 4);
    return Element(id, BigEndian(bits, 4));
  }
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Element(id, BigEndian(bits, 8));
}

Bytes String(uint32_t id, std::string_view value) { return Element(id, Text(value)); }

Bytes Binary(uint32_t id, const Bytes& value) { return Element(id, value); }

// Writes track, signed 16-bit timecode, flags, the lacing header if there is one, then the frame
// data. The timecode goes high byte first in two's complement, so -2 becomes FF FE.
Bytes BlockPayload(const BlockSpec& block) {
  Bytes out = Vint(block.track);
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(block.timecode) >> 8));
  out.push_back(static_cast<uint8_t>(block.timecode));
  // Bits 1 and 2 belong to the lacing; they are cleared in the caller's flags so that
  // `block.lacing` alone decides them.
  uint8_t flags = static_cast<uint8_t>((block.flags & ~0x06) | (static_cast<uint8_t>(block.lacing) << 1));
  out.push_back(flags);
  const auto& frames = block.frames;
  if (block.lacing != Lacing::None) {
    if (frames.empty() || frames.size() > 256) throw std::invalid_argument("a laced block holds 1 to 256 frames");
    // The count is stored less one, which lets 256 frames fit in a byte.
    out.push_back(static_cast<uint8_t>(frames.size() - 1));
    if (block.lacing == Lacing::Xiph) {
      // The last frame's size is left out, as a reader gets it from what remains of the block.
      for (size_t i = 0; i + 1 < frames.size(); ++i) {
        size_t n = frames[i].size();
        // A size is a run of 255s closed by a smaller byte: 600 gives 255 255 90. An exact
        // multiple still needs the closing byte, so 255 gives 255 0.
        while (n >= 255) {
          out.push_back(255);
          n -= 255;
        }
        out.push_back(static_cast<uint8_t>(n));
      }
    } else if (block.lacing == Lacing::Ebml && frames.size() > 1) {
      // The first size is absolute, the middle ones are differences from the frame before, and the
      // last is left out. Sizes 100, 90, 40 give E4 for 100 and B5 for -10.
      Append(out, Vint(frames[0].size()));
      for (size_t i = 1; i + 1 < frames.size(); ++i)
        Append(out, SignedVint(static_cast<int64_t>(frames[i].size()) - static_cast<int64_t>(frames[i - 1].size())));
    } else if (block.lacing == Lacing::Fixed) {
      // No sizes are written for this lacing: a reader divides the remaining bytes by the frame
      // count, which works only if the frames are equal.
      for (const Bytes& f : frames)
        if (f.size() != frames[0].size()) throw std::invalid_argument("fixed lacing needs frames of one size");
    }
  }
  for (const Bytes& f : frames) Append(out, f);
  return out;
}

Bytes SimpleBlock(const BlockSpec& block) { return Element(ids::SimpleBlock, BlockPayload(block)); }

Bytes BlockGroup(const BlockGroupSpec& group) {
  BlockSpec block = group.block;
  // The key flag has its meaning in a SimpleBlock only; in a group, a frame counts as key when no
  // ReferenceBlock is present. The change is made on a copy of the caller's block.
  block.flags &= static_cast<uint8_t>(~kKeyFrame);
  std::vector<Bytes> children{Element(ids::Block, BlockPayload(block))};
  if (group.duration) children.push_back(Uint(ids::BlockDuration, *group.duration));
  // References are times relative to this block and usually negative, so they need the signed
  // form.
  for (int64_t r : group.references) children.push_back(Int(ids::ReferenceBlock, r));
  return Master(ids::BlockGroup, children);
}

// Replaces bytes in place without changing the length, so all later offsets stay valid. `data` is
// a copy, and the caller's bytes stay intact.
Bytes Overwrite(Bytes data, size_t offset, std::initializer_list<uint8_t> bytes) {
  if (offset + bytes.size() > data.size()) throw std::out_of_range("overwrite past the data");
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return data;
}

// Only shortens; a length beyond the data changes nothing. Sizes written earlier still claim the
// full payload.
Bytes Truncate(Bytes data, size_t length) {
  if (length < data.size()) data.resize(length);
  return data;
}

// Produces a zlib stream, header and checksum included. `size` goes in as the room available and
// comes back as the bytes used, hence the final resize.
Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

Bytes EbmlHeader(std::string_view docType, uint64_t readVersion, uint64_t docTypeVersion) {
  return Master(ids::EBML, {Uint(ids::EBMLVersion, 1), Uint(ids::EBMLReadVersion, 1), Uint(ids::EBMLMaxIDLength, 4),
                            Uint(ids::EBMLMaxSizeLength, 8), String(ids::DocType, docType),
                            Uint(ids::DocTypeVersion, docTypeVersion), Uint(ids::DocTypeReadVersion, readVersion)});
}

// The size field takes 8 bytes whether the size is known or not, so the children start at the same
// offset in both forms.
Bytes Segment(const std::vector<Bytes>& children, bool unknownSize) {
  Bytes payload;
  for (const Bytes& c : children) Append(payload, c);
  return unknownSize ? UnknownSizeElement(ids::Segment, payload, 8) : Element(ids::Segment, payload, 8);
}

Bytes Segment(std::initializer_list<Bytes> children, bool unknownSize) {
  return Segment(std::vector<Bytes>(children), unknownSize);
}

// Without a duration the element is left out altogether, not written as zero.
Bytes Info(uint64_t timecodeScale, std::optional<double> duration) {
  std::vector<Bytes> children{Uint(ids::TimecodeScale, timecodeScale)};
  if (duration) children.push_back(Float(ids::Duration, *duration));
  children.push_back(String(ids::MuxingApp, "ebml_test"));
  children.push_back(String(ids::WritingApp, "ebml_test"));
  return Master(ids::Info, children);
}

Bytes Tracks(std::initializer_list<Bytes> entries) { return Master(ids::Tracks, entries); }

// The UID is derived from the number (track 1 gets 0x1001), so tracks with different numbers also
// differ in UID. Extra elements follow the basic ones.
Bytes TrackEntry(uint64_t number, uint64_t type, std::string_view codecId, std::initializer_list<Bytes> extra) {
  std::vector<Bytes> children{Uint(ids::TrackNumber, number), Uint(ids::TrackUID, 0x1000 + number),
                              Uint(ids::TrackType, type), String(ids::CodecID, codecId)};
  children.insert(children.end(), extra.begin(), extra.end());
  return Master(ids::TrackEntry, children);
}

// The picture size sits in a nested Video element; `extra` lands beside that element in the entry,
// not inside it.
Bytes VideoTrack(uint64_t number, std::string_view codecId, uint64_t width, uint64_t height,
                 std::initializer_list<Bytes> extra) {
  Bytes payload;
  for (const Bytes& b : {Uint(ids::TrackNumber, number), Uint(ids::TrackUID, 0x1000 + number),
                         Uint(ids::TrackType, ids::kTrackVideo), String(ids::CodecID, codecId),
                         Master(ids::Video, {Uint(ids::PixelWidth, width), Uint(ids::PixelHeight, height)})})
    Append(payload, b);
  for (const Bytes& b : extra) Append(payload, b);
  return Element(ids::TrackEntry, payload);
}

// As with video, `extra` is added to the track entry and not to the nested Audio element.
Bytes AudioTrack(uint64_t number, std::string_view codecId, double samplingFrequency, uint64_t channels,
                 std::initializer_list<Bytes> extra) {
  Bytes payload;
  for (const Bytes& b : {Uint(ids::TrackNumber, number), Uint(ids::TrackUID, 0x1000 + number),
                         Uint(ids::TrackType, ids::kTrackAudio), String(ids::CodecID, codecId),
                         Master(ids::Audio, {Float(ids::SamplingFrequency, samplingFrequency),
                                             Uint(ids::Channels, channels)})})
    Append(payload, b);
  for (const Bytes& b : extra) Append(payload, b);
  return Element(ids::TrackEntry, payload);
}

// The timecode comes before the blocks because their own 16-bit timecodes are offsets from it, and
// a reader needs it first.
Bytes Cluster(uint64_t timecode, const std::vector<Bytes>& blocks, bool unknownSize) {
  Bytes payload = Uint(ids::Timecode, timecode);
  for (const Bytes& b : blocks) Append(payload, b);
  return unknownSize ? UnknownSizeElement(ids::Cluster, payload) : Element(ids::Cluster, payload);
}

}  // namespace ebml_test
