// Content encodings undone on data (zlib, header stripping, several in order), or on the frames of a track in a whole file. Any crash, hang, leak, sanitizer report or result the input does not imply is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;  // bounds the work of one input
  fuzz_entries::UndoContentEncodings({data, size});
  return 0;
}
