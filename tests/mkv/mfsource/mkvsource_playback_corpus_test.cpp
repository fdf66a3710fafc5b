// Every corpus file played as a pipeline plays it: through the byte stream handler, the source and
// its streams, with every stream selected, from the start to the end of the presentation. Per
// track the samples must be the oracle's frames: same count, sizes and CRC-32 in order, and times
// at the oracle's pts.
//
// Known differences, stated rather than hidden:
// - Sample times count from the file's start (its first cluster's timestamp); the oracle keeps
//   the block times, so they are compared after subtracting that start.
// - Vorbis tracks may start with the three header packets, which the oracle has in CodecPrivate
//   only; they are recognised by their content.
// - An audio or subtitle frame that ends at or before the file's start may be left out:
//   pipe_unknown.mkv's first Vorbis packet lies 3 ms before its first cluster and lasts 2 ms.
// - A track the demux core makes no output for has no stream (tests/corpus/without_output.tsv:
//   codecs the source does not map); a file none of whose tracks has one is refused with
//   MF_E_INVALID_FILE_FORMAT.
// - ffmpeg moves an Opus track's times back by its CodecDelay (6.5 ms, written as 7 ms): the
//   source stamps the blocks' own times, so those tracks are compared without times.
// - Frames inside a lace: ffmpeg and the source space them by different rules, so only the first
//   frame of each block is compared with the oracle's time (support/oracle_differences.h). The
//   demux core's own tests cover the lace timing.
// - H.264 and HEVC samples are Annex B, with the parameter sets in front of every key frame: they
//   are compared with the oracle converted to that layout (corpus::ReadDeliveredOracle), and so
//   are big-endian PCM samples, delivered little-endian.
// - A request made after a stream's last sample is refused with MF_E_END_OF_STREAM as an MEError:
//   the driver asks again after every sample, as a pipeline does, so each stream sees one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "mkv/mfsource/player.h"
#include "support/corpus.h"
#include "support/corpus_tracks.h"
#include "support/oracle_differences.h"

namespace source_test {
namespace {

// Times are 100-ns counts; the oracle's are milliseconds rounded to 100 ns.
constexpr double kToleranceMs = 0.0101;

// The identification, comment and setup packets: type byte 1, 3 or 5, then "vorbis".
bool IsVorbisHeader(const PlayedSample& sample) {
  static const uint8_t kVorbis[] = {'v', 'o', 'r', 'b', 'i', 's'};
  return sample.head.size() >= 7 && (sample.head[0] == 1 || sample.head[0] == 3 || sample.head[0] == 5) &&
         std::memcmp(&sample.head[1], kVorbis, sizeof(kVorbis)) == 0;
}

class PlaybackCorpusTest : public mf_test::MfTest {
 protected:
  void CheckTrack(const corpus::TrackFacts& track, const std::vector<corpus::OracleFrame>& oracle, double startMs,
                  const std::vector<corpus::FileFrame>& order, PlayResult& played) {
    const DWORD id = static_cast<DWORD>(track.number);
    ASSERT_EQ(played.tracks.count(id), 1u) << "no samples";
    const std::vector<PlayedSample>& samples = played.tracks[id];
    EXPECT_EQ(played.endOfStreamCount[id], 1);

    // Leading Vorbis header packets, recognised by their content.
    size_t skip = 0;
    while (track.codecId == "A_VORBIS" && skip < samples.size() && IsVorbisHeader(samples[skip])) ++skip;
    EXPECT_TRUE(skip == 0 || skip == 3) << skip << " header packets";

    // Audio and subtitle frames that end at or before the file's start may be left out.
    std::vector<corpus::OracleFrame> expected = corpus::FramesOfTrack(oracle, track.number);
    size_t endingBeforeStart = 0;
    while (track.type != "video" && endingBeforeStart < expected.size() && expected[endingBeforeStart].hasPts &&
           expected[endingBeforeStart].durationMs > 0 &&
           expected[endingBeforeStart].ptsMs - startMs + expected[endingBeforeStart].durationMs <= 0)
      ++endingBeforeStart;
    std::vector<int> laces;
    for (const corpus::FileFrame& f : order)
      if (f.track == track.number) laces.push_back(f.lace);
    ASSERT_EQ(laces.size(), expected.size());
    if (samples.size() - skip + endingBeforeStart == expected.size()) {
      expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(endingBeforeStart));
      laces.erase(laces.begin(), laces.begin() + static_cast<std::ptrdiff_t>(endingBeforeStart));
    }
    ASSERT_EQ(samples.size(), expected.size() + skip);

    const bool opus = track.codecId == "A_OPUS";
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size() && mismatches < 3; ++i) {
      const PlayedSample& got = samples[i + skip];
      const corpus::OracleFrame& want = expected[i];
      bool ok = got.size == want.size && got.crc32 == want.crc32;
      const bool timed = !opus && want.hasPts && laces[i] == 0;
      if (timed) ok = ok && std::fabs(got.time / 10000.0 - (want.ptsMs - startMs)) <= kToleranceMs;
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "frame " << i << ": size " << got.size << " crc " << std::hex << got.crc32 << std::dec
                      << " time " << got.time / 10000.0 << " ms; oracle size " << want.size << " crc " << std::hex
                      << want.crc32 << std::dec << " pts " << want.ptsMs << " ms";
      }
    }
  }

  void CheckFile(const std::string& file) {
    const std::vector<corpus::OracleFrame> oracle = corpus::ReadDeliveredOracle(file);
    ASSERT_FALSE(oracle.empty());
    const corpus::FileFacts facts = corpus::ReadFacts(file);

    PlayResult played = PlayFile(file);
    std::vector<uint64_t> numbers;
    for (const corpus::TrackFacts& track : facts.tracks) numbers.push_back(track.number);
    if (corpus::NothingToPlay(file, numbers)) {
      EXPECT_EQ(played.openResult, MF_E_INVALID_FILE_FORMAT) << "no track has an output";
      return;
    }
    ASSERT_EQ(played.openResult, S_OK);
    EXPECT_FALSE(played.timedOut);
    for (HRESULT error : played.errors) EXPECT_EQ(error, MF_E_END_OF_STREAM);
    EXPECT_EQ(played.endOfPresentationCount, 1);
    const double startMs = facts.firstClusterNs > 0 ? facts.firstClusterNs / 1e6 : 0.0;
    const std::vector<corpus::FileFrame> order = corpus::FramesInFileOrder(file);
    for (const corpus::TrackFacts& track : facts.tracks) {
      SCOPED_TRACE("track " + std::to_string(track.number) + " " + track.codecId);
      CheckTrack(track, oracle, startMs, order, played);
    }
  }
};

TEST_F(PlaybackCorpusTest, EveryFilePlaysTheOraclesFramesOnEveryTrack) {
  const std::vector<std::string> files = corpus::Files();
  ASSERT_FALSE(files.empty()) << "no corpus in " << corpus::Dir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    CheckFile(file);
  }
}

}  // namespace
}  // namespace source_test
