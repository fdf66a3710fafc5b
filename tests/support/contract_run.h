// The media source driven through a sequence of calls that some bytes choose (Start at any
// position or from the current one, Pause, Stop, SetRate, stream selection, RequestSample on any
// stream, Shutdown), every answer and event checked against what a media source promises its
// pipeline: the return code of each call in each state, which events follow which call and in
// what order, no sample while paused, stopped or after the end of its stream, MEEndOfStream at
// most once per start and stream, samples that never go back or repeat between repositionings,
// requests answered while playing, and nothing but MF_E_SHUTDOWN after Shutdown. A broken
// promise stops the process (a finding). Shared by the contract fuzz targets and the test that
// replays their findings; the platform must be started (MFStartup).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

// A file to play: the bytes of a small built one, or a path.
struct ContractFile {
  std::string name;
  std::vector<uint8_t> bytes;  // empty: read `path`
  std::string path;
};

// The small files built for the run (several tracks, a sparse subtitle track, no duration),
// then the corpus files ($MKV_CORPUS_DIR), in a fixed order.
const std::vector<ContractFile>& ContractFiles();

// Plays `file` under the calls `calls` describes. With `threads` above 1 the calls are shared
// out among that many threads that make them at once, while this thread reads the events; the
// checks are then those that hold whatever the interleaving.
void RunContract(const ContractFile& file, std::span<const uint8_t> calls, int threads);

}  // namespace test_support
