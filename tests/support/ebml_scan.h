// A small independent EBML reader for checking what the tests' builders write: it decodes
// vints and lists the elements of one level. It is deliberately not the product's reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/ebml_builder.h"

namespace ebml_test {

struct VintValue {
  uint64_t value;  // marker bit removed
  int width;
  bool unknown;  // all value bits set
};
std::optional<VintValue> DecodeVint(const Bytes& data, size_t offset);

struct ScannedElement {
  uint32_t id;
  size_t offset;        // of the ID
  size_t headerLength;  // ID and size
  uint64_t size;        // payload size (meaningless when unknown)
  bool unknownSize;
};
// The elements of one level in data[begin, end); stops at the first undecodable header.
std::vector<ScannedElement> ScanLevel(const Bytes& data, size_t begin, size_t end);

}  // namespace ebml_test
