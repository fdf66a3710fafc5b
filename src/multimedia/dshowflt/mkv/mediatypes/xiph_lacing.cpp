/*
 * Walks the size bytes once to get the packet sizes and gives the last packet whatever the others
 * leave.
 */
#include "mkv/mediatypes/xiph_lacing.h"

namespace mediatypes {

bool ReadXiphLacing(Bytes data, XiphPackets& packets) {
  if (data.empty()) return false;
  const size_t laced = data[0];
  size_t position = 1;
  size_t total = 0;  // sum of the laced sizes; stays within data.size()
  for (size_t i = 0; i < laced; ++i) {
    size_t size = 0;
    for (;;) {
      if (position >= data.size()) return false;
      const BYTE b = data[position++];
      size += b;
      // A byte of 255 continues the size: FF 0A is 265, and exactly 255 is written FF 00.
      if (b < 255) break;
    }
    if (size > data.size() - total) return false;
    total += size;
    packets.sizes[i] = size;
  }
  if (total > data.size() - position) return false;
  packets.sizes[laced] = data.size() - position - total;
  packets.count = laced + 1;
  packets.lacingBytes = position;
  return true;
}

}  // namespace mediatypes
