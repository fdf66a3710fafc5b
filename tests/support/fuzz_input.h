// Reads the values a fuzz entry takes from its input, front to back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace fuzz_entries {

using Input = std::span<const uint8_t>;

// Takes values from the front of the input; zeros once it is used up.
class InputReader {
 public:
  explicit InputReader(Input data) : m_data(data) {}
  uint8_t Byte() { return m_data.empty() ? 0 : Take(1)[0]; }
  uint64_t Uint(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | Byte();
    return value;
  }
  // A number that is mostly small but can be anything.
  uint64_t Number() {
    const uint8_t width = Byte();
    return Uint(width & 7 ? (width & 7) : 8);
  }
  double Double() {
    const uint64_t bits = Uint(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  Input Bytes(size_t count) { return Take(count); }
  Input Rest() { return Take(m_data.size()); }

 private:
  Input Take(size_t count) {
    count = std::min(count, m_data.size());
    Input taken = m_data.first(count);
    m_data = m_data.subspan(count);
    return taken;
  }
  Input m_data;
};

}  // namespace fuzz_entries
