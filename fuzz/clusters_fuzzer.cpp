// Clusters and blocks from arbitrary bytes: the input is the body of a Segment behind fixed,
// sound headers (two tracks), and every track is walked to its end as an output walks it, with
// the times of every block. Any crash, hang, leak, sanitizer report or read outside the data is
// a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;  // bounds the work of one input
  fuzz_entries::WalkClusters({data, size});
  return 0;
}
