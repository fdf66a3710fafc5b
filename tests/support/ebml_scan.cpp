/*
 * Decodes EBML variable-length integers and lists sibling elements, hopping from header to header
 * by each declared payload size.
 */
#include "support/ebml_scan.h"

namespace ebml_test {

std::optional<VintValue> DecodeVint(const Bytes& data, size_t offset) {
  if (offset >= data.size()) return std::nullopt;
  uint8_t first = data[offset];
  int width = 1;
  while (width <= 8 && !(first & (0x80 >> (width - 1)))) ++width;
  if (width > 8 || offset + static_cast<size_t>(width) > data.size()) return std::nullopt;
  // For 0x40 0x02 the marker gives width 2, the mask 0x3F leaves 0, and the loop yields 2.
  uint64_t value = first & (0xFF >> width);
  for (int i = 1; i < width; ++i) value = (value << 8) | data[offset + static_cast<size_t>(i)];
  // One byte 0xFF gives 127, which equals 2^7 - 1, so it is unknown.
  bool unknown = value == (uint64_t(1) << (7 * width)) - 1;
  return VintValue{value, width, unknown};
}

std::vector<ScannedElement> ScanLevel(const Bytes& data, size_t begin, size_t end) {
  std::vector<ScannedElement> out;
  size_t pos = begin;
  while (pos < end) {
    auto idv = DecodeVint(data, pos);
    if (!idv || idv->width > 4) break;
    uint32_t id = 0;
    // IDs keep their marker bit, so the raw bytes are read again instead of using idv->value.
    for (int i = 0; i < idv->width; ++i) id = (id << 8) | data[pos + static_cast<size_t>(i)];
    auto sizev = DecodeVint(data, pos + static_cast<size_t>(idv->width));
    if (!sizev) break;
    ScannedElement e{id, pos, static_cast<size_t>(idv->width + sizev->width), sizev->value, sizev->unknown};
    out.push_back(e);
    if (e.unknownSize) break;  // the rest of the level belongs to it
    pos += e.headerLength + static_cast<size_t>(e.size);
  }
  return out;
}

}  // namespace ebml_test
