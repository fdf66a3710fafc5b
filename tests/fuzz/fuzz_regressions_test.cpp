// Replays every saved fuzz finding (tests/regressions/<target>/<file>) through the entry point of
// its target, so that a fixed fault stays fixed. Under AddressSanitizer the test runs with an
// allocation limit of 2 GB, as the fuzzers do, so an allocation the data does not justify fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz_entries.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRegressions = fs::path(MKV_SOURCE_DIR) / "tests" / "regressions";

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressionsTest, EveryFolderBelongsToATarget) {
  for (const auto& entry : fs::directory_iterator(kRegressions)) {
    bool known = false;
    for (const fuzz_entries::Target& target : fuzz_entries::Targets()) known |= entry.path().filename() == target.name;
    EXPECT_TRUE(known) << entry.path() << " names no fuzz target";
  }
}

TEST(FuzzRegressionsTest, EveryFindingRunsCleanThroughItsTarget) {
  size_t replayed = 0;
  for (const fuzz_entries::Target& target : fuzz_entries::Targets()) {
    const fs::path dir = kRegressions / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      const std::vector<uint8_t> data = ReadFile(entry.path());
      target.run(data);
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no findings under " << kRegressions;
}

}  // namespace
