// A corpus file played through the byte stream handler while its byte stream fails or reads
// short and sample allocations fail, as the input's plan says. A crash, a hang, a source lock
// held afterwards, a leak, or samples lost without a failure event is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;  // a file name and a plan take fewer bytes
  fuzz_entries::PlayWithFaults({data, size});
  return 0;
}
