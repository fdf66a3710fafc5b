// The corpus files played while things fail (support/faulty_byte_stream.h): byte stream calls
// that fail or read short at random offsets and times, a stretch of bad bytes, a byte stream
// that stops answering, MFCreateMemoryBuffer and MFCreateSample failing now and then or for
// good. Each run is drawn from its seed (the failure message names it and its plan). The source
// must end the presentation with a failure event or play on: never crash, hang, keep its lock
// after a failure, or leak (the object count, and LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "mkv/mfsource/source_fixture.h"
#include "support/corpus.h"
#include "support/faulty_playback.h"

namespace source_test {
namespace {

using test_support::FaultPlan;
using test_support::FaultyPlayback;
using test_support::PlayStep;
using test_support::PlayWithFaults;

using SourceFaultsTest = NoObjectsLeftTest;

// Short reads are no failure: a byte stream may deliver fewer bytes than asked and more on the
// next read. With nothing else going wrong every sample arrives as without faults.
TEST_F(SourceFaultsTest, ShortReadsAloneLoseNothing) {
  const std::vector<std::string> files = corpus::Files();
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const FaultyPlayback clean = PlayWithFaults(path, FaultPlan{});
    ASSERT_EQ(clean.open, S_OK);
    EXPECT_TRUE(clean.ended);
    EXPECT_EQ(clean.error, S_OK);
    EXPECT_GT(clean.samples, 0u);
    for (unsigned perMille : {300u, 1000u}) {
      FaultPlan plan;
      plan.seed = perMille;
      plan.shortReadPerMille = perMille;
      SCOPED_TRACE(plan.Describe());
      const FaultyPlayback shortReads = PlayWithFaults(path, plan);
      EXPECT_GT(shortReads.faults, 0u);
      EXPECT_EQ(shortReads.open, S_OK);
      EXPECT_TRUE(shortReads.ended);
      EXPECT_EQ(shortReads.error, S_OK);
      EXPECT_EQ(shortReads.samples, clean.samples);
      EXPECT_EQ(shortReads.checksum, clean.checksum);
    }
  }
}

// A run that ends without a failure event has lost nothing: every sample of the clean run came.
TEST_F(SourceFaultsTest, EndsWithAFailureOrPlaysOnUnderRandomFaults) {
  const std::vector<std::string> files = corpus::Files();
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  std::map<std::string, FaultyPlayback> clean;
  for (const std::string& path : files) clean[path] = PlayWithFaults(path, FaultPlan{});
  constexpr uint64_t kRuns = 120;
  int opened = 0, failed = 0, ended = 0;
  uint64_t faults = 0;
  for (uint64_t seed = 0; seed < kRuns; ++seed) {
    const std::string& path = files[seed % files.size()];
    const FaultPlan plan = FaultPlan::Draw(seed, std::filesystem::file_size(path));
    SCOPED_TRACE(path + ", " + plan.Describe());
    const FaultyPlayback played = PlayWithFaults(path, plan, std::chrono::seconds(20));
    faults += played.faults;
    if (FAILED(played.open)) continue;  // refused with a failure code: as good as an error event
    ++opened;
    EXPECT_FALSE(played.timedOut) << "neither the end nor a failure came";
    EXPECT_FALSE(played.lockHeld);
    const bool failure = FAILED(played.error) || FAILED(played.start);
    EXPECT_TRUE(played.ended || failure);
    if (played.ended && !failure) {
      EXPECT_EQ(played.samples, clean[path].samples) << "samples lost without a failure event";
      EXPECT_EQ(played.checksum, clean[path].checksum) << "samples damaged without a failure event";
    }
    failed += failure;
    ended += played.ended;
  }
  // The runs meet faults, and both ways out.
  EXPECT_GT(faults, kRuns);
  EXPECT_GT(opened, 0);
  EXPECT_GT(failed, 0);
  EXPECT_GT(ended, 0);
}

// The byte stream gone for good at some point during the play: the presentation ends with a
// failure, or (when everything needed was read before) with every sample.
TEST_F(SourceFaultsTest, AByteStreamThatStopsAnsweringEndsWithAFailure) {
  const std::vector<std::string> files = corpus::Files();
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  int failures = 0;
  for (const std::string& path : files) {
    const FaultyPlayback whole = PlayWithFaults(path, FaultPlan{});
    for (uint64_t calls : {6u, 12u, 30u, 100u}) {
      FaultPlan plan;
      plan.goneAfterCalls = calls;
      SCOPED_TRACE(path + ", " + plan.Describe());
      const FaultyPlayback played = PlayWithFaults(path, plan);
      if (FAILED(played.open)) continue;
      EXPECT_FALSE(played.timedOut);
      EXPECT_FALSE(played.lockHeld);
      if (FAILED(played.error)) {
        ++failures;
      } else {
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.samples, whole.samples) << "the end of the data reported where reading failed";
      }
    }
  }
  EXPECT_GT(failures, 0);  // some file is read on after the first reads
}

// Seeks (while started and while paused), pauses, resumes and stops with a restart, while the
// byte stream and the allocations fail: the presentation still ends or fails in time, and after
// it Stop and Shutdown return. Without faults the same steps play to the end.
TEST_F(SourceFaultsTest, SeeksPausesAndStopsUnderFaultsEndWithAFailureOrPlayOn) {
  const std::vector<std::string> files = corpus::Files();
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  constexpr uint64_t kRuns = 90;
  int failed = 0, ended = 0;
  size_t steps = 0;
  for (uint64_t seed = 0; seed < kRuns; ++seed) {
    const std::string& path = files[seed % files.size()];
    const std::vector<PlayStep> plan = PlayStep::Draw(seed);
    const FaultPlan faults = seed % 3 == 0 ? FaultPlan{} : FaultPlan::Draw(seed, std::filesystem::file_size(path));
    SCOPED_TRACE(path + ", " + faults.Describe() + ", " + PlayStep::Describe(plan));
    const FaultyPlayback played = PlayWithFaults(path, faults, std::chrono::seconds(20), UINT64_MAX, plan);
    EXPECT_FALSE(played.lockHeld);
    if (FAILED(played.open)) continue;
    EXPECT_FALSE(played.timedOut) << "neither the end nor a failure came";
    const bool failure = FAILED(played.error) || FAILED(played.start);
    EXPECT_TRUE(played.ended || failure);
    if (played.faults == 0) {
      EXPECT_TRUE(played.ended && !failure) << "a play without faults failed";
    }
    failed += failure;
    ended += played.ended && !failure;
    steps += played.stepsTaken;
  }
  // The steps are taken, not skipped by early ends. (How many depends on timing: the plays of
  // the short corpus files reach their ends sooner the faster the source reads, about 80 steps
  // with the read cache's whole-window fills against about 90 before.)
  EXPECT_GT(steps, kRuns / 2);
  EXPECT_GT(failed, 0);
  EXPECT_GT(ended, 0);
}

}  // namespace
}  // namespace source_test
