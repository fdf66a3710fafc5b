// A player over a byte stream and allocations with faults (support/faulty_byte_stream.h): it
// opens a file through the byte stream handler, starts every stream and pulls samples as a
// pipeline does until the presentation ends, fails or the time runs out, then checks that the
// source lock is free and shuts the source down. Shared by the fault test and the fuzz target;
// the platform must be started (MFStartup).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/faulty_byte_stream.h"

namespace test_support {

struct FaultyPlayback {
  HRESULT open = E_FAIL;   // the handler's result
  HRESULT start = E_FAIL;  // Start's own result
  bool ended = false;      // MEEndOfPresentation came
  HRESULT error = S_OK;    // the status of the first source or stream event that reported a failure
  uint64_t samples = 0;
  uint64_t checksum = 0;  // the sum of every sample's CRC-32: the same samples in any order
  bool stillPlaying = false;  // stopped at `maxSamples`, playing on
  bool timedOut = false;      // none of the above before the deadline
  bool lockHeld = false;      // a call that takes the source lock did not return after the play
  uint64_t faults = 0;        // faults made
};

// Plays `path` under `plan`, reading through the faulty byte stream (the source is given a
// URL that is no local path, so it cannot open the file itself).
FaultyPlayback PlayWithFaults(const std::string& path, const FaultPlan& plan,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20),
                              uint64_t maxSamples = UINT64_MAX);

}  // namespace test_support
