// A whole file: opened (EBML header, segment information, seek index, tracks, cues, attachments,
// chapters), its records visited, every track's media type built and its blocks walked. Any
// crash, hang, leak, sanitizer report or read outside the data is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;  // bounds the work of one input
  fuzz_entries::OpenFile({data, size});
  return 0;
}
