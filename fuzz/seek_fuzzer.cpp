// The demux core over a whole file with positions to seek to in front of it: opened, every
// output delivered to its end, then sought to each position and delivered again. Any crash,
// hang, leak, sanitizer report or read outside the data is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;  // bounds the work of one input
  fuzz_entries::DeliverAndSeek({data, size});
  return 0;
}
