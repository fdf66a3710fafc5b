// Track records and format-block readers for the media type tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mkv/ebml/mkvtrack.h"
#include "mkv/mediatypes/mediatype.h"

namespace mediatype_test {

using Bytes = std::vector<uint8_t>;

// Sets the identifier and the private data and nothing more. Sizes, rates and durations keep their
// defaults unless a test sets them.
inline CMkvTrackEntry Track(const std::string& codecId, const Bytes& codecPrivate = {}) {
  CMkvTrackEntry track;
  track.CodecID.Assign({reinterpret_cast<const BYTE*>(codecId.data()), codecId.size()});
  track.CodecPrivate.Assign(codecPrivate);
  return track;
}

// The value and the flag go together. Passing 0 gives a field that is present with value zero,
// which is a different input from a field that was never set.
inline void SetUInt(CMkvUInt& field, uint64_t value) {
  field.value = value;
  field.isSet = true;
}
inline void SetFloat(CMkvFloat& field, double value) {
  field.value = value;
  field.isSet = true;
}

// Little-endian fields of a format block, bounds-checked against cbFormat.
template <class T>
T At(const AM_MEDIA_TYPE& type, size_t offset) {
  // A read outside the block yields zero, so a check that expects zero proves little unless
  // cbFormat was asserted first. The memcpy allows offsets that are not aligned for T.
  T value{};
  if (type.pbFormat && offset + sizeof(T) <= type.cbFormat) std::memcpy(&value, type.pbFormat + offset, sizeof(T));
  return value;
}
inline uint32_t U32(const AM_MEDIA_TYPE& type, size_t offset) { return At<uint32_t>(type, offset); }
inline int32_t I32(const AM_MEDIA_TYPE& type, size_t offset) { return At<int32_t>(type, offset); }
inline uint16_t U16(const AM_MEDIA_TYPE& type, size_t offset) { return At<uint16_t>(type, offset); }
inline int64_t I64(const AM_MEDIA_TYPE& type, size_t offset) { return At<int64_t>(type, offset); }
inline Bytes Range(const AM_MEDIA_TYPE& type, size_t offset, size_t count) {
  // Subtracting after the offset check keeps the comparison from overflowing, which offset + count
  // could do. A bad range gives an empty vector.
  if (!type.pbFormat || offset > type.cbFormat || count > type.cbFormat - offset) return {};
  return Bytes(type.pbFormat + offset, type.pbFormat + offset + count);
}

inline Bytes Filled(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  // Values wrap at 256: with first = 1, index 254 holds 255 and index 255 holds 0.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Offsets used across the video tests.
constexpr size_t kVihAvgTime = 40, kVihBmi = 48, kVih2AspectX = 56, kVih2AspectY = 60, kVih2Bmi = 72;
// These are relative to the bitmap header, so they must be added to kVihBmi or kVih2Bmi: the width
// in a VIDEOINFOHEADER2 block is at 72 + 4 = 76.
constexpr size_t kBmiSize = 0, kBmiWidth = 4, kBmiHeight = 8, kBmiPlanes = 12, kBmiBitCount = 14,
                 kBmiCompression = 16, kBmiXPels = 24, kBmiYPels = 28;
// Unlike the bitmap offsets, these count from the start of the block.
constexpr size_t kMpeg2SeqLen = 116, kMpeg2Profile = 120, kMpeg2Level = 124, kMpeg2Flags = 128, kMpeg2Seq = 132;
constexpr size_t kMpeg1SeqLen = 92, kMpeg1Seq = 96;

}  // namespace mediatype_test
