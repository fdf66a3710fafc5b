// Attachments inside a Segment with a subtitle track, through the font installer and back out.
// Any crash, hang, leak, sanitizer report or read outside the data is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1048576) return 0;  // bounds the work of one input
  fuzz_entries::InstallFonts({data, size});
  return 0;
}
