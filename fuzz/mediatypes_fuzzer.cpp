// Track records made from the input through every media type builder and the VideoInfo conversion.
// Any crash, hang, leak, sanitizer report or read outside the data is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // bounds the work of one input
  fuzz_entries::BuildMediaTypes({data, size});
  return 0;
}
