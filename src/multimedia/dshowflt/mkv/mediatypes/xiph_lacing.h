// Xiph lacing of codec private data (Vorbis and Theora header packets): a count byte k, then
// k sizes, each the sum of a run of bytes that ends with the first byte below 255; the last
// packet takes the rest of the data.
#pragma once

#include <array>
#include <cstddef>

#include "mkv/mediatypes/builder_support.h"

namespace mediatypes {

struct XiphPackets {
  size_t count = 0;                  // k + 1
  std::array<size_t, 256> sizes{};  // the first `count` are used
  size_t lacingBytes = 0;           // the count byte and all size bytes; the packets follow
};

// False when the data is empty or the lacing or the sizes run past the end of the data.
bool ReadXiphLacing(Bytes data, XiphPackets& packets);

}  // namespace mediatypes
