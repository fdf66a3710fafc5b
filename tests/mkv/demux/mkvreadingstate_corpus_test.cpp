// Every track of every corpus file, walked block by block as an output walks it, gives exactly
// the frames the oracle (ffmpeg) demuxes: count, sizes and CRC-32 in order, with stripped headers
// restored as delivery restores them, and block times equal to ffmpeg's once the file's start
// time is added back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "mkv/demux/mkvreadingstate.h"
#include "mkv/mfsource/filereader.h"
#include "support/corpus.h"

namespace {

struct Frame {
  uint64_t size;
  uint32_t crc;
  LONGLONG time;  // 100 ns, from the start of the file's first cluster
  bool firstOfBlock;
};

std::vector<Frame> WalkTrack(CMkvFileRoot& root, const CMkvTrackEntry& track) {
  std::vector<Frame> out;
  CMkvReadingState state;
  EXPECT_EQ(state.Init(&root, track.TrackNumber.value, nullptr), S_OK);
  while (state.FillQueue() > 0) {
    std::unique_ptr<CMkvBlock> rec = state.TakeBlock();
    const CMkvBlockTimes times = state.TimesOf(*rec);
    const LONGLONG duration = FrameDuration(times.start, times.end, rec->frames.size());
    size_t i = 0;
    for (CMkvByteArray& frame : rec->frames) {
      track.ApplyContentEncodings(frame, kMkvScopeFrames);
      out.push_back({frame.size(), corpus::Crc32(frame.data(), frame.size()), FrameTime(times.start, duration, i),
                     i == 0});
      ++i;
    }
  }
  return out;
}

// ffmpeg moves a track's times back by its CodecDelay (in whole milliseconds of the track's time
// base): TrackNumber -> that shift in 100-ns units, from mkvmerge's description of the file.
std::map<uint64_t, LONGLONG> CodecDelays(const std::string& file) {
  std::string out = corpus::RunCommand(
      "python3 -c 'import json,sys\n"
      "for t in json.load(open(sys.argv[1]))[\"tracks\"]:\n"
      "  print(t[\"properties\"][\"number\"], t[\"properties\"].get(\"codec_delay\", 0))' '" +
      file + ".json'");
  std::map<uint64_t, LONGLONG> delays;
  std::istringstream lines(out);
  uint64_t number = 0;
  double ns = 0;
  while (lines >> number >> ns) delays[number] = std::llround(ns / 1e6) * 10000;
  return delays;
}

}  // namespace

TEST(ReadingStateCorpus, EveryTrackYieldsTheOraclesFrames) {
  const auto files = corpus::Files();
  ASSERT_GE(files.size(), 14u) << "corpus in " << corpus::Dir();
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CFileReader* reader = new CFileReader(handle);
    {
      CMkvFileRoot root(reader, true);
      ASSERT_EQ(root.Open(), S_OK);
      const auto oracle = corpus::ReadOracle(file);
      const auto delays = CodecDelays(file);
      ASSERT_FALSE(delays.empty());
      size_t tracks = 0;
      for (const CMkvTracks& list : root.segment.tracks) {
        for (const CMkvTrackEntry& track : list.entries) {
          const uint64_t number = track.TrackNumber.value;
          SCOPED_TRACE("track " + std::to_string(number));
          ++tracks;
          const auto expected = corpus::FramesOfTrack(oracle, number);
          const auto walked = WalkTrack(root, track);
          ASSERT_EQ(walked.size(), expected.size());
          const LONGLONG shift = delays.count(number) ? delays.at(number) : 0;
          for (size_t i = 0; i < walked.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_EQ(walked[i].size, expected[i].size);
            ASSERT_EQ(walked[i].crc, expected[i].crc32);
            // Block times: exact up to the 100-ns unit they are cut to. The frames inside a lace
            // are spaced evenly over the block; ffmpeg times them from the codec (Vorbis) or in
            // whole milliseconds, so their times are not compared.
            if (!walked[i].firstOfBlock) continue;
            const LONGLONG oraclePts = std::llround(expected[i].ptsMs * 10000.0);
            const LONGLONG ours = walked[i].time + root.GetStartTime() - shift;
            ASSERT_NEAR(static_cast<double>(ours), static_cast<double>(oraclePts), 1.0);
          }
        }
      }
      EXPECT_GT(tracks, 0u);
    }
    reader->Release();
  }
}
