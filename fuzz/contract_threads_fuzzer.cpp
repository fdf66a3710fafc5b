// The contract target's calls made from 2 to 4 threads at once while another reads the events:
// the answers and the event order that hold whatever the interleaving. Run under ThreadSanitizer
// too (the fuzz-tsan preset).
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  fuzz_entries::CheckContractThreaded({data, size});
  return 0;
}
