// The demux core over arbitrary files: the input is the body of a Segment of unknown size behind
// a sound EBML header, so it may hold any Info, Tracks, Cues and Clusters. Every output is
// delivered, then the core seeks to a few positions and delivers again. Any crash, hang,
// overflow or read outside the data is a finding.
#include "support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_entries::DeliverSegmentBody({data, size});
  return 0;
}
