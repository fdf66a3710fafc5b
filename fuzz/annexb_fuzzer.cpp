// Frames laid out in Annex B form with random NAL unit lengths and parameter sets, or byte-swapped. Any crash, hang, leak, sanitizer report or result the input does not imply is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // bounds the work of one input
  fuzz_entries::LayOutFrames({data, size});
  return 0;
}
