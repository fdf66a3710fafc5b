// Small helpers the codec builders share: bounded big-endian reads, number conversions that
// stay defined for any input, and the video buffer size.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

namespace mediatypes {

using Bytes = std::span<const BYTE>;

// Big-endian values at `offset`; the caller has checked that they lie inside `data`.
inline uint32_t ReadBE16(Bytes data, size_t offset) { return uint32_t{data[offset]} << 8 | data[offset + 1]; }
inline uint32_t ReadBE24(Bytes data, size_t offset) { return ReadBE16(data, offset) << 8 | data[offset + 2]; }
inline uint32_t ReadBE32(Bytes data, size_t offset) { return ReadBE24(data, offset) << 8 | data[offset + 3]; }

// Truncation toward zero, saturated to the target's range; NaN gives 0. A file's doubles can
// hold anything, and a plain cast of an out-of-range value is undefined.
template <class T>
T TruncateSaturated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lowest) return std::numeric_limits<T>::lowest();
  if (value >= highest) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Capacity of a video output's sample buffers: |width| × |height| × 4, computed in 64 bits and
// saturated to 32 bits (a top-down bitmap has a negative height).
inline ULONG VideoBufferSize(LONG width, LONG height) {
  const uint64_t pixels = static_cast<uint64_t>(std::llabs(width)) * static_cast<uint64_t>(std::llabs(height));
  constexpr uint64_t kMaxPixels = std::numeric_limits<ULONG>::max() / 4;
  return pixels > kMaxPixels ? std::numeric_limits<ULONG>::max() : static_cast<ULONG>(pixels * 4);
}

}  // namespace mediatypes
