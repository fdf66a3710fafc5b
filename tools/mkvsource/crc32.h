// The CRC-32 of zlib (reflected polynomial 0xEDB88320), the checksum the oracle lists per frame.
#pragma once

#include <cstdint>
#include <span>

namespace mkvtool {

// Continues `crc` (0 to begin) over `bytes`; feeding a buffer in pieces gives the same result.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace mkvtool
