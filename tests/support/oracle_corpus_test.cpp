// The corpus and its oracle, as every later corpus test reads them: each file has its frames,
// each track of `mkvmerge -J` has frames in the oracle, and fractional times survive.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/corpus.h"

namespace {

std::set<uint64_t> TrackNumbersOf(const std::string& mediaFile) {
  std::ifstream in(mediaFile + ".json");
  std::stringstream text;
  text << in.rdbuf();
  std::set<uint64_t> numbers;
  std::regex number("\"number\":\\s*(\\d+)");
  std::string s = text.str();
  for (auto it = std::sregex_iterator(s.begin(), s.end(), number); it != std::sregex_iterator(); ++it)
    numbers.insert(std::stoull((*it)[1]));
  return numbers;
}

}  // namespace

TEST(Corpus, EveryFileHasOracleFramesForEveryTrack) {
  auto files = corpus::Files();
  ASSERT_GE(files.size(), 14u) << "corpus in " << corpus::Dir();
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    auto frames = corpus::ReadOracle(file);
    ASSERT_FALSE(frames.empty());
    auto tracks = TrackNumbersOf(file);
    ASSERT_FALSE(tracks.empty());
    for (uint64_t track : tracks) EXPECT_FALSE(corpus::FramesOfTrack(frames, track).empty()) << "track " << track;
    for (const auto& f : frames) EXPECT_TRUE(tracks.count(f.track)) << "frame of unknown track " << f.track;
  }
}

TEST(Corpus, FractionalTimesAreKept) {
  // Audio only, so mkvmerge picks a time scale that is not 1 ms: frame times fall between
  // milliseconds.
  auto frames = corpus::ReadOracle(corpus::Dir() + "/laced_audio.mkv");
  ASSERT_FALSE(frames.empty());
  bool fractional = false;
  for (const auto& f : frames) fractional |= std::fabs(f.ptsMs - std::round(f.ptsMs)) > 1e-6;
  EXPECT_TRUE(fractional);
}
