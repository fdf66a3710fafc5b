/*
 * Turns stored frames into the byte form a SampleLayout asks for, either into a separate target or
 * within the buffer that already holds the frame. For a separate target, the caller sizes it with
 * LaidOutSize and then calls LayOut with the same arguments. For work in place, it checks
 * LaysOutInPlace, puts the frame at InPlaceFrameOffset and calls LayOutInPlace. The Annex B paths
 * share one walk over the NAL units, which keeps the computed size and the bytes written in
 * agreement.
 */
#include "mkv/mftypes/sample_layout.h"

#include <algorithm>
#include <cstring>

namespace mftypes {
namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

// Calls `unit(offset, length)` for every whole NAL unit of a length-prefixed frame, in order.
template <class F>
void ForEachUnit(std::span<const BYTE> frame, unsigned lengthSize, F&& unit) {
  size_t position = 0;
  // `position` never passes the frame's end, so the subtraction cannot wrap. A `lengthSize` of 0
  // would read no length and never advance, hence the second test. With 2-byte lengths, 00 03 AA
  // BB CC 00 00 00 09 11 gives unit(2, 3), skips the empty unit, then stops because 9 exceeds the
  // 1 byte left.
  while (frame.size() - position >= lengthSize && lengthSize > 0) {
    size_t length = 0;
    for (unsigned i = 0; i < lengthSize; ++i) length = length << 8 | frame[position + i];
    position += lengthSize;
    if (length > frame.size() - position) return;  // runs past the frame: the rest is damaged
    if (length > 0) unit(position, length);
    position += length;
  }
}

}  // namespace

size_t LaidOutSize(const SampleLayout& layout, std::span<const BYTE> frame, bool keyFrame) {
  if (layout.kind != SampleLayout::Kind::kAnnexB) return frame.size();
  size_t size = keyFrame ? layout.parameterSets.size() : 0;
  ForEachUnit(frame, layout.lengthSize, [&](size_t, size_t length) { size += sizeof(kStartCode) + length; });
  return size;
}

void LayOut(const SampleLayout& layout, std::span<const BYTE> frame, bool keyFrame, BYTE* target) {
  switch (layout.kind) {
    case SampleLayout::Kind::kAsStored:
      if (!frame.empty()) std::memcpy(target, frame.data(), frame.size());
      return;
    case SampleLayout::Kind::kAnnexB:
      if (keyFrame && !layout.parameterSets.empty()) {
        std::memcpy(target, layout.parameterSets.data(), layout.parameterSets.size());
        target += layout.parameterSets.size();
      }
      ForEachUnit(frame, layout.lengthSize, [&](size_t offset, size_t length) {
        std::memcpy(target, kStartCode, sizeof(kStartCode));
        std::memcpy(target + sizeof(kStartCode), frame.data() + offset, length);
        target += sizeof(kStartCode) + length;
      });
      return;
    case SampleLayout::Kind::kSwapBytes: {
      // At least 1, so that the remainder below never divides by zero. With 3-byte samples and 7
      // bytes, `whole` is 6: 01 02 03 becomes 03 02 01, and the seventh byte is copied unchanged.
      const size_t step = std::max(1u, layout.sampleBytes);
      const size_t whole = frame.size() - frame.size() % step;
      for (size_t i = 0; i < whole; i += step)
        for (size_t b = 0; b < step; ++b) target[i + b] = frame[i + step - 1 - b];
      if (whole < frame.size()) std::memcpy(target + whole, frame.data() + whole, frame.size() - whole);
      return;
    }
  }
}

bool LaysOutInPlace(const SampleLayout& layout) {
  // With 2-byte lengths each unit would grow by 2 bytes, and writing it could overwrite the next
  // length before it is read.
  return layout.kind != SampleLayout::Kind::kAnnexB || layout.lengthSize == sizeof(kStartCode);
}

size_t InPlaceFrameOffset(const SampleLayout& layout, bool keyFrame) {
  return layout.kind == SampleLayout::Kind::kAnnexB && keyFrame ? layout.parameterSets.size() : 0;
}

// `buffer` must be at least InPlaceFrameOffset long, or the subspan below is undefined. `keyFrame`
// must be the value used to place the frame.
size_t LayOutInPlace(const SampleLayout& layout, std::span<BYTE> buffer, bool keyFrame) {
  const size_t frameAt = InPlaceFrameOffset(layout, keyFrame);
  const std::span<BYTE> frame = buffer.subspan(frameAt);
  switch (layout.kind) {
    case SampleLayout::Kind::kAsStored:
      return frame.size();
    case SampleLayout::Kind::kSwapBytes: {
      const size_t step = std::max(1u, layout.sampleBytes);
      for (size_t i = 0; i + step <= frame.size(); i += step) std::reverse(frame.begin() + i, frame.begin() + i + step);
      return frame.size();
    }
    case SampleLayout::Kind::kAnnexB: {
      if (frameAt) std::memcpy(buffer.data(), layout.parameterSets.data(), frameAt);
      // Each unit is written no further on than it stands (a start code where its length was,
      // less the units dropped before it), and only after its length was read.
      size_t out = frameAt;
      ForEachUnit(frame, layout.lengthSize, [&](size_t offset, size_t length) {
        BYTE* to = buffer.data() + out;
        std::memcpy(to, kStartCode, sizeof(kStartCode));
        // Equal until an empty unit is dropped. After one, the payload moves 4 bytes towards the
        // start, and source and destination may overlap, hence memmove.
        if (to + sizeof(kStartCode) != frame.data() + offset)
          std::memmove(to + sizeof(kStartCode), frame.data() + offset, length);
        out += sizeof(kStartCode) + length;
      });
      // Can be less than the buffer's size when units were dropped; the bytes beyond it are
      // leftovers, not part of the sample.
      return out;
    }
  }
  return frame.size();
}

}  // namespace mftypes
