// The malformed-file suite (scripts/make-malformed.py): damaged copies of the corpus files and
// crafted files. Each is opened, its tracks' media types are built and every track is walked
// block by block; then the demux core opens it, delivers every output and seeks. Each must open
// or fail with an error code, yield what is intact (as its manifest line says) and release
// everything (the sanitizer build checks that). The files of damaged zlib data and configuration
// records also play through the media source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/faulty_playback.h"
#include "support/fuzz_entries.h"
#include "support/memory_reader.h"
#include "support/mf_helpers.h"

using fuzz_entries::FileOutcome;
using fuzz_entries::TrackOutcome;

namespace {

struct Case {
  std::string name, source, expect;
};

std::string SuiteDir() {
  const char* dir = std::getenv("MKV_MALFORMED_DIR");
  return dir ? dir : "";
}

std::vector<Case> ReadManifest() {
  std::vector<Case> cases;
  std::ifstream in(SuiteDir() + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Case c;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.source, '\t');
    std::getline(fields, c.expect, '\t');
    if (!c.name.empty()) cases.push_back(c);
  }
  return cases;
}

ebml_test::Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ebml_test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FileOutcome Exercise(const std::string& path) {
  test_support::MemoryReader reader(ReadFile(path));
  reader.recordCalls = false;
  FileOutcome outcome = fuzz_entries::ExerciseFile(&reader, true);
  EXPECT_EQ(reader.refs(), 1) << "the reader is released";
  return outcome;
}

// The demux core over the file: every output delivered to its end, then seeks to the start, into
// the middle, past the end and before the start, with a few samples after each.
fuzz_entries::CoreOutcome Deliver(const std::string& path) {
  test_support::MemoryReader reader(ReadFile(path));
  reader.recordCalls = false;
  const LONGLONG positions[] = {0, 15000000, LONGLONG{1} << 50, -10000000};
  fuzz_entries::CoreOutcome outcome = fuzz_entries::RunCore(&reader, positions, 20);
  EXPECT_EQ(reader.refs(), 1) << "the reader is released";
  return outcome;
}

uint64_t Blocks(const FileOutcome& outcome) {
  uint64_t n = 0;
  for (const TrackOutcome& t : outcome.tracks) n += t.blocks;
  return n;
}

// The frames of `track` whose cluster ends at or before `cut`.
std::vector<TrackOutcome::Frame> Until(const TrackOutcome& track, uint64_t cut) {
  std::vector<TrackOutcome::Frame> out;
  for (const TrackOutcome::Frame& f : track.frames)
    if (f.clusterEnd <= cut) out.push_back(f);
  return out;
}

bool SameFrames(const std::vector<TrackOutcome::Frame>& a, const std::vector<TrackOutcome::Frame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size != b[i].size || a[i].crc != b[i].crc) return false;
  return true;
}

// Every frame but those of the last block matches the source's frame at its place.
bool PrefixBarLastBlock(const TrackOutcome& damaged, const TrackOutcome& source) {
  if (damaged.frames.empty()) return true;
  const uint64_t lastBlock = damaged.frames.back().block;
  for (size_t i = 0; i < damaged.frames.size() && damaged.frames[i].block != lastBlock; ++i) {
    if (i >= source.frames.size()) return false;
    if (damaged.frames[i].size != source.frames[i].size || damaged.frames[i].crc != source.frames[i].crc) return false;
  }
  return true;
}

TEST(MalformedFilesTest, EveryFileOpensOrFailsCleanlyAndYieldsWhatIsIntact) {
  const std::vector<Case> cases = ReadManifest();
  ASSERT_GT(cases.size(), 100u) << "no suite in '" << SuiteDir() << "' (scripts/make-malformed.py)";
  std::map<std::string, FileOutcome> sources;
  std::map<std::string, int> opened;
  int delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " (" + c.expect + ")");
    const FileOutcome outcome = Exercise(SuiteDir() + "/" + c.name + ".mkv");
    if (SUCCEEDED(outcome.open)) ++opened[c.expect.substr(0, c.expect.find(':'))];
    // S_OK or a failure: no other success code leaves the opening.
    EXPECT_TRUE(outcome.open == S_OK || FAILED(outcome.open)) << std::hex << outcome.open;
    const fuzz_entries::CoreOutcome delivery = Deliver(SuiteDir() + "/" + c.name + ".mkv");
    EXPECT_TRUE(delivery.open == S_OK || FAILED(delivery.open)) << std::hex << delivery.open;
    if (SUCCEEDED(delivery.open)) ++delivered;
    if (c.expect == "any") continue;

    ASSERT_EQ(outcome.open, S_OK);
    if (c.expect.rfind("opens:", 0) != 0) {
      // The headers and the first clusters are intact: the core makes its outputs and delivers.
      EXPECT_EQ(delivery.open, S_OK);
      EXPECT_GT(delivery.samples, 0u);
    }
    if (c.expect.rfind("opens:", 0) == 0) {
      const long long blocks = std::stoll(c.expect.substr(6));
      if (blocks >= 0) {
        EXPECT_EQ(Blocks(outcome), static_cast<uint64_t>(blocks));
      }
      continue;
    }
    if (!sources.count(c.source)) sources[c.source] = Exercise(c.source);
    const FileOutcome& source = sources[c.source];
    ASSERT_GT(Blocks(source), 0u) << c.source << " yields nothing to compare with";
    ASSERT_EQ(outcome.tracks.size(), source.tracks.size());
    for (size_t i = 0; i < source.tracks.size(); ++i) {
      const TrackOutcome& want = source.tracks[i];
      const TrackOutcome& got = outcome.tracks[i];
      SCOPED_TRACE("track " + std::to_string(want.number));
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.mediaType, want.mediaType) << "the track's media type is built as from the sound file";
      if (c.expect == "same") {
        EXPECT_TRUE(SameFrames(got.frames, want.frames)) << got.frames.size() << " frames, want " << want.frames.size();
      } else if (c.expect.rfind("until:", 0) == 0) {
        const std::vector<TrackOutcome::Frame> expected = Until(want, std::stoull(c.expect.substr(6)));
        EXPECT_TRUE(SameFrames(got.frames, expected)) << got.frames.size() << " frames, want " << expected.size();
      } else if (c.expect == "prefix") {
        EXPECT_TRUE(PrefixBarLastBlock(got, want)) << got.frames.size() << " frames of " << want.frames.size();
      } else {
        ADD_FAILURE() << "unknown expectation";
      }
    }
  }
  for (const auto& [expect, count] : opened) std::printf("%s: %d files opened\n", expect.c_str(), count);
  std::printf("%d of %zu files opened and delivered by the demux core\n", delivered, cases.size());
}

// Damaged zlib data (frames and codec private data) and configuration records cut short or
// garbled: through the byte stream handler and the media source, as a pipeline pulls its
// samples. Each file opens and plays to its end: a frame that does not inflate is skipped, a
// track whose record or codec private data no longer describes it is left out (or described
// from its other settings), and the tracks beside it play.
class MalformedThroughTheSourceTest : public mf_test::MfTest {};

TEST_F(MalformedThroughTheSourceTest, DamagedEncodingsAndRecordsPlayTheirIntactStreams) {
  int played = 0;
  for (const Case& c : ReadManifest()) {
    if (c.name.find("zlib_") == std::string::npos && c.name.find("_record_") == std::string::npos) continue;
    if (c.expect != "opens:-1") continue;  // the files damaged elsewhere too (cuts, flips) need not play
    SCOPED_TRACE(c.name);
    const test_support::FaultyPlayback run =
        test_support::PlayWithFaults(SuiteDir() + "/" + c.name + ".mkv", test_support::FaultPlan{});
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.lockHeld);
    EXPECT_EQ(run.open, S_OK);
    EXPECT_EQ(run.start, S_OK);
    EXPECT_EQ(run.error, S_OK) << std::hex << run.error;
    EXPECT_TRUE(run.ended);
    EXPECT_GT(run.samples, 0u);
    ++played;
  }
  EXPECT_GT(played, 0) << "the suite in '" << SuiteDir() << "' lacks its zlib and record cases";
}

}  // namespace
