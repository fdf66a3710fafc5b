/*
 * Checks that a picture fits its layout, then runs one CRC over the visible rows, luma before
 * chroma.
 */
#include "picture_crc.h"

#include <span>

#include "crc32.h"

namespace mkvtool {

bool Nv12VisibleCrc(const Nv12Layout& layout, uint32_t width, uint32_t height, uint32_t& crc) {
  crc = 0;
  if (!layout.scan0 || width == 0 || height == 0 || layout.planeHeight < height || layout.pitch <= 0) return false;
  const size_t pitch = static_cast<size_t>(layout.pitch);
  // A 5x3 picture has chroma rows of 6 bytes, and 2 of them.
  const size_t chromaWidth = (static_cast<size_t>(width) + 1) / 2 * 2;
  const size_t chromaRows = (static_cast<size_t>(height) + 1) / 2;
  if (pitch < chromaWidth) return false;
  const size_t chromaStart = pitch * layout.planeHeight;
  // The last row counts without its padding, which a buffer may leave out.
  const size_t end = chromaStart + pitch * (chromaRows - 1) + chromaWidth;
  if (layout.available && end > layout.available) return false;
  // Each call continues from the previous CRC, so the rows count as one run of bytes.
  for (uint32_t row = 0; row < height; ++row) crc = Crc32({layout.scan0 + pitch * row, width}, crc);
  for (size_t row = 0; row < chromaRows; ++row) crc = Crc32({layout.scan0 + chromaStart + pitch * row, chromaWidth}, crc);
  return true;
}

}  // namespace mkvtool
