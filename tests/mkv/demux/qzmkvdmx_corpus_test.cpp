// The demux core on the corpus of real files, against the oracle (ffmpeg's packets): delivering
// every output from the start gives each track's frames, and seeking to many positions restarts
// every output where the cues say and loses nothing from there to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <map>
#include <memory>
#include <string>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/demux/recording_source.h"
#include "mkv/mfsource/filereader.h"
#include "support/corpus.h"
#include "support/ebml_scan.h"
#include "support/oracle_differences.h"

namespace {

using namespace demux_test;

constexpr double kUnitsPerMs = 10000.0;

using corpus::FileFrame;
using corpus::FramesInFileOrder;
using corpus::OracleOffsetMs;

// Tracks that get no output: tests/corpus/without_output.tsv (codecs the source does not map).
bool TrackWithoutOutput(const std::string& file, uint64_t track) { return !corpus::WithoutOutput(file, track).empty(); }

// The tracks of the oracle, in order.
std::vector<uint64_t> OracleTracks(const std::vector<corpus::OracleFrame>& oracle) {
  std::vector<uint64_t> tracks;
  for (const auto& f : oracle)
    if (std::find(tracks.begin(), tracks.end(), f.track) == tracks.end()) tracks.push_back(f.track);
  return tracks;
}

struct OpenedFile {
  RecordingSource source;
  std::unique_ptr<CQzMkvDmxCore> core;
  HRESULT openResult = E_FAIL;

  explicit OpenedFile(const std::string& path, const std::vector<corpus::OracleFrame>& oracle) {
    for (const auto& f : oracle) source.AddTrack(static_cast<DWORD>(f.track));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    auto* reader = new CFileReader(file);
    core.reset(new CQzMkvDmxCore(&source));
    openResult = core->GetInputPin()->Open(reader);
    reader->Release();  // the file root and the outputs hold their own references
  }

  // Starts every output (a seek when `position` is set) and delivers each to its end.
  std::map<DWORD, std::vector<DeliveredSample>> DeliverAll(LONGLONG* position = nullptr) {
    if (position) {
      EXPECT_EQ(core->SetPositions(position), S_OK);
    }
    std::map<DWORD, std::vector<DeliveredSample>> result;
    for (int i = 0; i < core->GetOutputCount(); ++i) {
      CQzMkvDmxOutputPin* output = core->GetOutput(i);
      output->RequestHeaders();
      RecordingSource::Track& t = source[output->TrackNumber()];
      t.samples.clear();
      const int ends = t.endOfStreamCount;
      for (int n = 0; t.endOfStreamCount == ends && n < 1000000; ++n) {
        t.held = 0;
        EXPECT_EQ(core->ServeSampleRequest(output), S_OK);
      }
      result[output->TrackNumber()] = std::move(t.samples);
    }
    return result;
  }

  // Vorbis header packets go in band, for files that start at 0.
  bool HasInBandHeaders(DWORD track) {
    CQzMkvDmxOutputPin* output = core->FindOutputByTrack(track);
    return output && output->connectedType.subtype == MEDIASUBTYPE_Vorbis && core->Root()->GetStartTime() == 0;
  }
};

class CorpusDelivery : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusDelivery, EveryOutputGivesTheOraclesFramesFromTheStart) {
  const std::string path = GetParam();
  const auto oracle = corpus::ReadOracle(path);
  ASSERT_FALSE(oracle.empty());
  OpenedFile opened(path, oracle);
  ASSERT_EQ(opened.openResult, S_OK);
  const double startMs = static_cast<double>(opened.core->Root()->GetStartTime()) / kUnitsPerMs;
  auto delivered = opened.DeliverAll();
  const std::vector<FileFrame> order = FramesInFileOrder(path);

  std::map<uint64_t, bool> tracks;
  for (const auto& f : oracle)
    if (!TrackWithoutOutput(path, f.track)) tracks[f.track] = true;
  EXPECT_EQ(static_cast<size_t>(opened.core->GetOutputCount()), tracks.size());
  for (int i = 0; i < opened.core->GetOutputCount(); ++i)
    EXPECT_FALSE(TrackWithoutOutput(path, opened.core->GetOutput(i)->TrackNumber()))
        << "track " << opened.core->GetOutput(i)->TrackNumber() << " has an output: take it off without_output.tsv";
  for (const auto& [track, unused] : tracks) {
    SCOPED_TRACE("track " + std::to_string(track));
    const auto want = corpus::FramesOfTrack(oracle, track);
    std::vector<DeliveredSample>& got = delivered[static_cast<DWORD>(track)];
    const CQzMkvDmxOutputPin* output = opened.core->FindOutputByTrack(static_cast<unsigned>(track));
    ASSERT_NE(output, nullptr);
    const bool video = output->Kind() == kOutputVideo;
    size_t skip = 0;
    if (opened.HasInBandHeaders(static_cast<DWORD>(track))) {
      // Vorbis: the three header packets of the codec private data come first, at 0, 1 and 2.
      ASSERT_GE(got.size(), 3u);
      for (LONGLONG i = 0; i < 3; ++i) EXPECT_EQ(got[i].time, i);
      skip = 3;
    }
    ASSERT_EQ(got.size() - skip, want.size());
    std::vector<int> laces;
    for (const FileFrame& f : order)
      if (f.track == track) laces.push_back(f.lace);
    ASSERT_EQ(laces.size(), want.size());
    const bool lacedWithoutDefault = output->reading.defaultFrameDuration == 0 &&
                                     std::find_if(laces.begin(), laces.end(), [](int l) { return l > 0; }) != laces.end();
    int mismatches = 0;
    for (size_t i = 0; i < want.size() && mismatches < 5; ++i) {
      const DeliveredSample& s = got[i + skip];
      const auto& w = want[i];
      const bool bytesMatch =
          s.bytes.size() == w.size && corpus::Crc32(s.bytes.data(), s.bytes.size()) == w.crc32;
      // The first frame of a block is at the oracle's time; the other frames of a lace are spaced
      // evenly over their block here, while ffmpeg steps them by codec frame sizes or whole
      // milliseconds: they only have to follow the frame before them.
      const bool blockStart = laces[i] == 0;
      const double expectedMs =
          w.ptsMs + OracleOffsetMs(output->track->CodecID.TextEquals("A_OPUS"), output->track->CodecDelay.value) - startMs;
      const bool timeMatches = blockStart ? !w.hasPts || std::fabs(s.time / kUnitsPerMs - expectedMs) <= 0.0001 + 1e-9
                                          : i > 0 && s.time > got[i + skip - 1].time;
      // Durations within 1 ms where ffmpeg gives one (not inside the laces it times by the codec,
      // nor for a last audio frame, whose BlockDuration may trim it); clean points as ffmpeg flags them.
      const bool durationCompared = w.durationMs > 0 && !(lacedWithoutDefault && !video) &&
                                    !(i + 1 == want.size() && !video);
      const bool durationMatches = !durationCompared || std::fabs(s.duration / kUnitsPerMs - w.durationMs) <= 1.0;
      const bool keyMatches = w.key < 0 || static_cast<int>(s.cleanPoint) == w.key;
      if (!bytesMatch || !timeMatches || !durationMatches || !keyMatches) {
        ++mismatches;
        ADD_FAILURE() << "frame " << i << ": size " << s.bytes.size() << " (oracle " << w.size << "), time "
                      << s.time / kUnitsPerMs << " ms (oracle " << expectedMs << "), duration "
                      << s.duration / kUnitsPerMs << " ms (oracle " << w.durationMs << "), clean point "
                      << s.cleanPoint << " (oracle key " << w.key << ")";
      }
    }
  }
}

// After a seek to P: the index track's last key frame at or before P is where every output
// restarts; video hands over from that key frame on, audio and subtitles every frame that ends
// after P (and Opus within its SeekPreRoll), wherever it lies in the file. What comes after is exactly what a delivery from the start gives.
TEST_P(CorpusDelivery, SeeksRestartAtTheIndexKeyFrameAndLoseNothing) {
  const std::string path = GetParam();
  const auto oracle = corpus::ReadOracle(path);
  OpenedFile opened(path, oracle);
  ASSERT_EQ(opened.openResult, S_OK);
  if (corpus::NothingToPlay(path, OracleTracks(oracle))) {
    EXPECT_EQ(opened.core->GetOutputCount(), 0);
    GTEST_SKIP() << "no track of the file has an output (tests/corpus/without_output.tsv): nothing to seek in";
  }
  auto reference = opened.DeliverAll();

  // File order of every frame; the n-th frame of a track is its n-th in the file.
  const std::vector<FileFrame> order = FramesInFileOrder(path);
  ASSERT_EQ(order.size(), oracle.size());
  std::map<DWORD, std::vector<size_t>> rowOf;
  for (size_t row = 0; row < order.size(); ++row) rowOf[order[row].track].push_back(row);
  std::map<DWORD, size_t> headers;
  for (auto& [track, samples] : reference) headers[track] = opened.HasInBandHeaders(track) ? 3 : 0;

  CQzMkvDmxOutputPin* indexOutput = opened.core->GetOutput(0);  // the first video, else audio, output
  ASSERT_NE(indexOutput, nullptr);
  const DWORD indexTrack = indexOutput->TrackNumber();
  const bool videoIndex = indexOutput->Kind() == kOutputVideo;
  LONGLONG duration = 0;
  opened.core->GetDuration(&duration);
  ASSERT_GT(duration, 0);

  int positions = 0;
  for (LONGLONG p = 1000000 / 3; p < duration; p += 2170000, ++positions) {
    SCOPED_TRACE("seek to " + std::to_string(p / kUnitsPerMs) + " ms");
    LONGLONG reached = p;
    auto got = opened.DeliverAll(&reached);
    EXPECT_EQ(reached, p);

    // The restart block is a key frame of the index track at or before P: the last one in the
    // cluster of the last cue point that has one (cue points need not name every cluster).
    // Find the one that explains what was delivered, latest first.
    const auto& index = reference[indexTrack];
    std::string mismatch;
    auto explains = [&](size_t restartRow) {
      for (auto& [track, all] : reference) {
        const CQzMkvDmxOutputPin* output = opened.core->FindOutputByTrack(track);
        const bool video = output->Kind() == kOutputVideo;
        std::vector<const DeliveredSample*> expected;
        bool waitingForKey = true;
        for (size_t i = headers[track]; i < all.size(); ++i) {
          // Audio and subtitle frames that play at P are delivered, also those before the restart
          // block in the file; audio that needs decoding ahead of the target (Opus: SeekPreRoll)
          // starts that much earlier, and audio of which not every frame is a clean point
          // (TrueHD) at the first clean one of those. Video starts at the restart key frame.
          if (!video) {
            if (all[i].end() <= p - output->seekPreRoll || (waitingForKey && !all[i].cleanPoint)) continue;
            waitingForKey = false;
            expected.push_back(&all[i]);
            continue;
          }
          if (rowOf[track][i - headers[track]] < restartRow) continue;
          if (waitingForKey && !all[i].cleanPoint) continue;
          waitingForKey = false;
          expected.push_back(&all[i]);
        }
        const std::vector<DeliveredSample>& seen = got[track];
        const std::string where = "track " + std::to_string(track) + ": ";
        if (seen.size() != headers[track] + expected.size()) {
          mismatch = where + std::to_string(seen.size() - headers[track]) + " frames, " +
                     std::to_string(expected.size()) + " expected";
          return false;
        }
        for (size_t i = 0; i < headers[track]; ++i) {
          if (seen[i].time != p + static_cast<LONGLONG>(i) || seen[i].bytes != all[i].bytes) {
            mismatch = where + "header packet " + std::to_string(i) + " differs";
            return false;
          }
        }
        for (size_t i = 0; i < expected.size(); ++i) {
          const DeliveredSample& s = seen[i + headers[track]];
          if (s.time != expected[i]->time || s.duration != expected[i]->duration || s.bytes != expected[i]->bytes ||
              s.discontinuity != (i == 0 && headers[track] == 0 ? 1u : 0u)) {
            mismatch = where + "frame " + std::to_string(i) + " differs";
            return false;
          }
        }
      }
      return true;
    };
    bool explained = false;
    int tried = 0;
    for (size_t i = index.size(); i-- > headers[indexTrack] && !explained && tried < 64;) {
      if (!index[i].cleanPoint || index[i].time > p) continue;
      ++tried;
      explained = explains(rowOf[indexTrack][i - headers[indexTrack]]);
      if (explained && videoIndex) {
        // Video hands over from the restart key frame itself.
        const auto& seen = got[indexTrack];
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().time, index[i].time);
        EXPECT_EQ(seen.front().cleanPoint, 1u);
      }
    }
    EXPECT_TRUE(explained) << "no restart key frame explains the delivery; latest: " << mismatch;
  }
  EXPECT_GT(positions, 0);
}

TEST(CorpusFonts, AreInstalledWithTheSubtitleOutputsAndRemovedOnClose) {
  const std::string path = corpus::Dir() + "/ass_font.mkv";
  const auto oracle = corpus::ReadOracle(path);
  const size_t before = platform::InstalledFonts().size();
  {
    OpenedFile opened(path, oracle);
    ASSERT_EQ(opened.openResult, S_OK);
    const auto fonts = platform::InstalledFonts();
    ASSERT_EQ(fonts.size(), before + 1);
    EXPECT_EQ(fonts.back().family, "DejaVu Sans");
    EXPECT_EQ(opened.core->Close(), S_OK);
    EXPECT_EQ(platform::InstalledFonts().size(), before);
  }
  // A file with subtitles but no fonts, and one with no subtitles, install nothing.
  for (const char* name : {"/h264_aac_srt.mkv", "/vp8_vorbis.webm"}) {
    OpenedFile opened(corpus::Dir() + name, corpus::ReadOracle(corpus::Dir() + name));
    ASSERT_EQ(opened.openResult, S_OK);
    EXPECT_EQ(platform::InstalledFonts().size(), before) << name;
  }
}

std::vector<std::string> CorpusFiles() { return corpus::Files(); }

std::string FileName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find_last_of('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusDelivery, ::testing::ValuesIn(CorpusFiles()), FileName);

}  // namespace
