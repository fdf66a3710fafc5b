#include "mkv/demux/mkvlacing.h"

namespace {

// Appends the last frame: whatever the payload holds behind the sizes read so far.
HRESULT AppendRest(CMkvLaceInput& input, uint64_t total, std::vector<uint64_t>& sizes) {
  const uint64_t rest = input.Remaining();
  if (total > rest) return E_FAIL;  // the sizes claim more than the block holds
  sizes.push_back(rest - total);
  return S_OK;
}

HRESULT ReadXiphSizes(CMkvLaceInput& input, unsigned count, std::vector<uint64_t>& sizes) {
  uint64_t total = 0;
  for (unsigned i = 0; i < count; ++i) {
    uint64_t size = 0;
    BYTE b = 255;
    while (b == 255) {
      // A run of 255s that reaches the end of the payload has no terminating byte.
      if (input.Remaining() == 0 || FAILED(input.ReadByte(b))) return E_FAIL;
      size += b;
    }
    total += size;
    // Every byte of a size costs one payload byte, so the sum stays far from overflowing; this
    // early check just stops at the first size that cannot fit.
    if (total > input.Remaining()) return E_FAIL;
    sizes.push_back(size);
  }
  return AppendRest(input, total, sizes);
}

HRESULT ReadFixedSizes(CMkvLaceInput& input, unsigned count, std::vector<uint64_t>& sizes) {
  const unsigned frames = count + 1;  // 1 to 256
  const uint64_t each = input.Remaining() / frames;
  sizes.assign(frames, each);
  return S_OK;
}

HRESULT ReadEbmlSizes(CMkvLaceInput& input, unsigned count, std::vector<uint64_t>& sizes) {
  // A count byte of 0 announces one frame: the whole rest, with no size coded for it.
  if (count == 0) return AppendRest(input, 0, sizes);

  uint64_t size = 0;
  if (FAILED(input.ReadSize(size)) || size > input.Remaining()) return E_FAIL;
  sizes.push_back(size);
  uint64_t total = size;
  for (unsigned i = 1; i < count; ++i) {
    int64_t difference = 0;
    if (FAILED(input.ReadSizeDifference(difference))) return E_FAIL;
    const uint64_t rest = input.Remaining();
    if (total > rest) return E_FAIL;  // from here on size <= total <= rest
    if (difference < 0) {
      const uint64_t shrink = 0 - static_cast<uint64_t>(difference);  // also right for INT64_MIN
      if (shrink > size) return E_FAIL;  // a negative size
      size -= shrink;
    } else {
      const uint64_t grow = static_cast<uint64_t>(difference);
      if (grow > rest - size) return E_FAIL;
      size += grow;
    }
    total += size;  // both at most `rest`, no overflow
    if (total > rest) return E_FAIL;
    sizes.push_back(size);
  }
  return AppendRest(input, total, sizes);
}

}  // namespace

HRESULT ReadLaceSizes(CMkvLacing lacing, CMkvLaceInput& input, std::vector<uint64_t>& sizes) {
  sizes.clear();
  HRESULT hr = S_OK;
  if (lacing == CMkvLacing::None) {
    sizes.push_back(input.Remaining());
  } else {
    BYTE count = 0;  // frames minus one
    if (input.Remaining() == 0 || FAILED(input.ReadByte(count))) {
      hr = E_FAIL;
    } else if (lacing == CMkvLacing::Xiph) {
      hr = ReadXiphSizes(input, count, sizes);
    } else if (lacing == CMkvLacing::Fixed) {
      hr = ReadFixedSizes(input, count, sizes);
    } else {
      hr = ReadEbmlSizes(input, count, sizes);
    }
  }
  if (SUCCEEDED(hr)) {
    for (uint64_t size : sizes)
      if (size > kMaxFrameBytes) hr = E_FAIL;
  }
  if (FAILED(hr)) sizes.clear();
  return hr;
}
