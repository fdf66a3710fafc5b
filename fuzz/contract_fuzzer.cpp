// A file played through a sequence of calls from one thread, every answer and event checked
// against the source's contract (support/contract_run.h). A broken promise, a crash, a hang or a
// leak is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;  // a file and a few hundred calls
  fuzz_entries::CheckContract({data, size});
  return 0;
}
