// Replays every saved fuzz finding (tests/regressions/<target>/<file>) through the entry point of
// its target, so that a fixed fault stays fixed. Under AddressSanitizer the test runs with an
// allocation limit of 2 GB, as the fuzzers do, so an allocation the data does not justify fails it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz_entries.h"
#include "support/temp_dir.h"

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

// Two processes running the fonts target in one temporary directory, as two fuzz workers do. The
// installer's temporary file names come from a counter in each process, so the processes keep
// taking the names the other has just deleted; no process may see the other's files as its own
// left behind, and between them they leave nothing.
TEST(FuzzRegressionsTest, FontsTargetBesideAnotherProcessInOneTemporaryDirectory) {
  const std::vector<uint8_t> data = ReadFile(kRegressions / "fonts" / "temporary-file-name-reused-by-another-process");
  ASSERT_FALSE(data.empty());
  test_support::TempDir temp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", temp.path().c_str(), 1);

  constexpr int kRuns = 3000;
  std::fflush(nullptr);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (int i = 0; i < kRuns; ++i) fuzz_entries::InstallFonts(data);
    _exit(0);
  }
  for (int i = 0; i < kRuns; ++i) fuzz_entries::InstallFonts(data);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process ended with status " << status;
  EXPECT_TRUE(fs::is_empty(temp.path()));

  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
