// A player over a byte stream and allocations with faults (support/faulty_byte_stream.h): it
// opens a file through the byte stream handler, starts every stream and pulls samples as a
// pipeline does until the presentation ends, fails or the time runs out, seeking, pausing,
// resuming and stopping on the way as its steps say; then checks that the source lock is free
// and that Stop and Shutdown return. Shared by the fault test and the fuzz target; the platform
// must be started (MFStartup).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/faulty_byte_stream.h"

namespace test_support {

// What the player does to the source on the way, in order. A step is taken once the source has
// answered the step before (its MESourceSeeked, MESourcePaused or MESourceStarted) and
// `afterSamples` more samples have come; while paused at once.
struct PlayStep {
  enum Kind : uint8_t {
    kSeek,          // Start at `position` while started or paused
    kPause,         // Pause; while paused, resume instead
    kResume,        // Start(VT_EMPTY): on from where delivery stands
    kStopAndStart,  // Stop, then Start at `position` from stopped
  };
  Kind kind = kSeek;
  uint32_t afterSamples = 0;
  uint32_t positionPerMille = 0;  // of the duration (10 s without one); above 1000 past the end

  // Up to 6 steps drawn from the seed.
  static std::vector<PlayStep> Draw(uint64_t seed);
  // Up to 8 steps from bytes (a fuzzer's): [count, then per step kind, samples, position (2)].
  static std::vector<PlayStep> FromBytes(std::span<const uint8_t> bytes);
  static std::string Describe(std::span<const PlayStep> steps);
};

struct FaultyPlayback {
  HRESULT open = E_FAIL;   // the handler's result
  HRESULT start = E_FAIL;  // Start's own result
  bool ended = false;      // MEEndOfPresentation came
  HRESULT error = S_OK;    // the status of the first source or stream event that reported a failure
  uint64_t samples = 0;
  uint64_t checksum = 0;  // the sum of every sample's CRC-32: the same samples in any order
  bool stillPlaying = false;  // stopped at `maxSamples`, playing on
  bool timedOut = false;      // none of the above before the deadline
  bool lockHeld = false;  // after the play GetCharacteristics, Stop or Shutdown did not return
  size_t stepsTaken = 0;
  uint64_t faults = 0;  // faults made
};

// Plays `path` under `plan`, reading through the faulty byte stream (the source is given a
// URL that is no local path, so it cannot open the file itself).
FaultyPlayback PlayWithFaults(const std::string& path, const FaultPlan& plan,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20),
                              uint64_t maxSamples = UINT64_MAX, std::span<const PlayStep> steps = {});

}  // namespace test_support
