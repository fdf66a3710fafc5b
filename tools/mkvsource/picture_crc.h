// The CRC-32 of a decoded NV12 picture's visible part, as ffmpeg's framehash computes it for
// `-pix_fmt nv12`: the luma rows (width bytes each), then the interleaved chroma rows (width
// rounded up to even bytes each, half the height rounded up), without any row padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mkvtool {

struct Nv12Layout {
  const uint8_t* scan0 = nullptr;  // the first luma row
  long pitch = 0;                  // bytes from one row to the next (the buffer's stride)
  uint32_t planeHeight = 0;        // luma rows in the buffer: the chroma plane starts pitch * planeHeight on
  size_t available = 0;            // bytes readable from scan0 (0: not known, trusted)
};

// False when the layout cannot hold a `width` x `height` picture (the picture is not read then).
bool Nv12VisibleCrc(const Nv12Layout& layout, uint32_t width, uint32_t height, uint32_t& crc);

}  // namespace mkvtool
