// Configuration records of AV1, HEVC, H.264, AAC and ALAC through the Media Foundation mapping. Any crash, hang, leak, sanitizer report or result the input does not imply is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // bounds the work of one input
  fuzz_entries::BuildConfigurationRecords({data, size});
  return 0;
}
