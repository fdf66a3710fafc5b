// Seeking on built files: where every output restarts, which frames are handed over afterwards,
// and the positions the core reports.
#include <gtest/gtest.h>

#include <set>

#include "mkv/demux/demux_fixture.h"

namespace {

using namespace ebml_test;
using namespace demux_test;

constexpr LONGLONG kMs = 10000;

struct Layout {
  uint64_t firstCluster = 0;                       // ms; the file's start time
  std::set<int> videoKeys{0, 2000, 5000, 6500, 10000};  // ms from the first cluster
  bool cues = true;
  uint64_t cueTrack = 1;
  int videoOffsetInCluster[3] = {0, 0, 0};         // ms the video of a cluster starts late
};

// Three clusters of 5 s (video 1 every 500 ms, audio 2 every 250 ms, video first at equal times)
// and cue points at the clusters' starts.
Bytes SeekFile(const Layout& layout) {
  std::vector<Bytes> clusters;
  std::vector<CueAt> cues;
  for (int c = 0; c < 3; ++c) {
    const int base = c * 5000;
    std::vector<Bytes> blocks;
    for (int t = base; t < base + 5000; t += 250) {
      const int16_t relative = static_cast<int16_t>(t - base);
      if (t % 500 == 0 && t >= base + layout.videoOffsetInCluster[c])
        blocks.push_back(Simple(1, relative, layout.videoKeys.count(t) > 0, Bytes{1, uint8_t(t / 250)}));
      blocks.push_back(Simple(2, relative, true, Bytes{2, uint8_t(t / 250)}));
    }
    clusters.push_back(Cluster(layout.firstCluster + base, blocks));
    cues.push_back({layout.firstCluster + base, layout.cueTrack, static_cast<size_t>(c)});
  }
  Bytes head = Cat({Info(1000000, 15000.0),
                    Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_AC3", 48000, 2)})});
  return BuildFile({head}, clusters, layout.cues ? cues : std::vector<CueAt>{});
}

// The video times of a layout, in file order.
std::vector<LONGLONG> VideoTimes(const Layout& layout) {
  std::vector<LONGLONG> times;
  for (int t = 0; t < 15000; t += 500)
    if (t >= (t / 5000) * 5000 + layout.videoOffsetInCluster[t / 5000]) times.push_back(t * kMs);
  return times;
}

// Frames that the outputs hand over from a restart: video from `videoFromMs` on, audio from the
// first frame that ends after `position` (frames of both tracks lie in time order here).
void ExpectRestart(OpenedDemux& demux, const Layout& layout, LONGLONG position, int videoFromMs) {
  const auto& video = demux.Drain(1);
  const auto& audio = demux.Drain(2);
  std::vector<LONGLONG> expectedVideo;
  for (LONGLONG t : VideoTimes(layout))
    if (t >= videoFromMs * kMs) expectedVideo.push_back(t);
  ASSERT_EQ(video.size(), expectedVideo.size());
  ASSERT_FALSE(audio.empty());
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].time, expectedVideo[i]) << i;
    EXPECT_EQ(video[i].discontinuity, i == 0 ? 1u : 0u) << i;
  }
  EXPECT_EQ(video.front().cleanPoint, 1u);
  // Audio: 250 ms frames; the first handed over ends after the position.
  const LONGLONG firstAudio = (position / (250 * kMs)) * 250 * kMs;
  EXPECT_EQ(audio.front().time, firstAudio);
  EXPECT_GT(audio.front().end(), position);
  EXPECT_EQ(audio.front().discontinuity, 1u);
  EXPECT_EQ(audio.size(), static_cast<size_t>((150000000 - firstAudio) / (250 * kMs)));
  for (size_t i = 1; i < audio.size(); ++i) EXPECT_EQ(audio[i].time, audio[i - 1].time + 250 * kMs);
}

TEST(DemuxSeek, RestartsAtTheLastIndexKeyFrameAtOrBeforeTheTarget) {
  struct Case {
    const char* name;
    Layout layout;
    LONGLONG position;
    int videoFromMs;
  };
  Layout noCues;
  noCues.cues = false;
  Layout late;
  late.cues = false;
  late.firstCluster = 1000;  // the file starts at 1 s; positions count from there
  Layout videoAfterCue;
  videoAfterCue.videoOffsetInCluster[1] = 1000;  // the 5 s cluster's video starts at 6 s
  videoAfterCue.videoKeys = {0, 2000, 6000, 10000};
  const Case cases[] = {
      {"cue at 5 s, key frame at 6.5 s", Layout(), 7000 * kMs, 6500},
      {"within the first cluster", Layout(), 4000 * kMs, 2000},
      {"exactly on a key frame", Layout(), 5000 * kMs, 5000},
      {"between audio frames", Layout(), 7100 * kMs, 6500},
      {"cluster index", noCues, 7000 * kMs, 6500},
      {"cluster index, late start", late, 7000 * kMs, 6500},
      {"the cue's cluster has no key frame in time", videoAfterCue, 5200 * kMs, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDemux demux(SeekFile(c.layout));
    ASSERT_EQ(demux.openResult, S_OK);
    EXPECT_EQ(demux.Start(c.position), c.position);
    LONGLONG current = 0;
    demux.core->GetCurrentPosition(&current);
    EXPECT_EQ(current, c.position);
    ExpectRestart(demux, c.layout, c.position, c.videoFromMs);
  }
}

TEST(DemuxSeek, FallsBackToTheStartWhenNoCueServesTheIndexTrack) {
  Layout audioCues;
  audioCues.cueTrack = 2;  // the index track is the video track
  OpenedDemux demux(SeekFile(audioCues));
  ASSERT_EQ(demux.openResult, S_OK);
  EXPECT_EQ(demux.Start(7000 * kMs), 0);
  ExpectRestart(demux, audioCues, 0, 0);
}

TEST(DemuxSeek, ClampsThePositionAndTheStop) {
  OpenedDemux demux(SeekFile(Layout()));
  ASSERT_EQ(demux.openResult, S_OK);
  EXPECT_EQ(demux.Start(-5000 * kMs), 0);
  // Past the end: the duration, whose restart is the key frame at 10 s.
  EXPECT_EQ(demux.Start(20000 * kMs), 15000 * kMs);
  const auto& video = demux.Drain(1);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.front().time, 10000 * kMs);
  EXPECT_TRUE(demux.Drain(2).empty());  // no audio ends after the end

  demux.core->stop = 3000 * kMs;
  EXPECT_EQ(demux.Start(7000 * kMs), 7000 * kMs);
  LONGLONG stop = 0;
  demux.core->GetStopPosition(&stop);
  EXPECT_EQ(stop, 7000 * kMs);
}

TEST(DemuxSeek, ToZeroOrToTheCurrentPosition) {
  OpenedDemux demux(SeekFile(Layout()));
  ASSERT_EQ(demux.openResult, S_OK);
  demux.Drain(1);
  demux.Drain(2);
  EXPECT_EQ(demux.source[1].endOfStreamCount, 1);

  // At the end of its data an output delivers again after a seek; 0 is the first block.
  EXPECT_EQ(demux.Start(0), 0);
  ExpectRestart(demux, Layout(), 0, 0);

  // Once an output has read on, a seek to the position the core reports still moves every
  // output back to the index track's last key frame at or before it: `current` says how far
  // delivery got, not where each output stands, so staying put would lose the video up to the
  // next key frame (and an output that had read to its end would stay there).
  demux.Start(7000 * kMs);
  demux.source[1].limit = 1;
  demux.source[1].held = 0;
  demux.core->ServeSampleRequest(demux.Output(1));
  ASSERT_EQ(demux.source[1].samples.size(), 1u);
  LONGLONG current = 0;
  demux.core->GetCurrentPosition(&current);
  EXPECT_EQ(demux.Start(current), current);
  demux.source[1].limit = 0;
  ExpectRestart(demux, Layout(), current, 6500);
}

}  // namespace

namespace {

// Video key frames at 0, 2 s and 4 s, one cluster each, with cue points; subtitle lines in
// BlockGroups with BlockDuration, and an audio track with its own extras.
Bytes SubtitleSeekFile(std::initializer_list<Bytes> audioTrackExtras, bool audioKeyFlags) {
  std::vector<Bytes> clusters;
  for (int c = 0; c < 3; ++c) {
    std::vector<Bytes> blocks{Simple(1, 0, true, Bytes{1, uint8_t(c)})};
    for (int t = 0; t < 2000; t += 20) blocks.push_back(Simple(2, static_cast<int16_t>(t), audioKeyFlags, Bytes{2, uint8_t(t / 20)}));
    if (c == 0) {
      blocks.push_back(BlockGroup({{3, 500, 0, Lacing::None, {Bytes{3, 1}}}, 3000}));  // 0.5 to 3.5 s
      blocks.push_back(BlockGroup({{3, 1000, 0, Lacing::None, {Bytes{3, 2}}}, 500}));  // 1.0 to 1.5 s
    }
    if (c == 1) blocks.push_back(BlockGroup({{3, 800, 0, Lacing::None, {Bytes{3, 3}}}, 400}));  // 2.8 to 3.2 s
    clusters.push_back(Cluster(static_cast<uint64_t>(c) * 2000, blocks));
  }
  return BuildFile({Info(1000000, 6000.0),
                    Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_OPUS", 48000, 2, audioTrackExtras),
                            TrackEntry(3, ids::kTrackSubtitle, "S_TEXT/UTF8")})},
                   clusters, {{0, 1, 0}, {2000, 1, 1}, {4000, 1, 2}});
}

TEST(DemuxSeek, SubtitlesOnScreenAtTheTargetAreDeliveredAndOpusStartsItsPreRollEarlier) {
  OpenedDemux demux(SubtitleSeekFile({Uint(ids::SeekPreRoll, 80000000)}, true));
  ASSERT_EQ(demux.openResult, S_OK);
  EXPECT_EQ(demux.Start(2500 * kMs), 2500 * kMs);
  const auto& subtitles = demux.Drain(3);
  ASSERT_EQ(subtitles.size(), 2u);
  EXPECT_EQ(subtitles[0].time, 500 * kMs);  // started before the restart point, still on screen
  EXPECT_EQ(subtitles[0].duration, 3000 * kMs);
  EXPECT_EQ(subtitles[1].time, 2800 * kMs);
  EXPECT_EQ(demux.Drain(1).front().time, 2000 * kMs);
  // The audio starts 80 ms (SeekPreRoll) before the target.
  EXPECT_EQ(demux.Drain(2).front().time, 2420 * kMs);

  // Again, within the same restart cluster, after the lines were delivered to their end.
  EXPECT_EQ(demux.Start(3000 * kMs), 3000 * kMs);
  const auto& again = demux.Drain(3);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].time, 500 * kMs);
}

TEST(DemuxSeek, AnAudioIndexTrackWithoutKeyFlagsRestartsAtAnyBlock) {
  // Audio only (no video track), as GStreamer writes it: no block carries the key flag.
  std::vector<Bytes> clusters;
  for (int c = 0; c < 3; ++c) {
    std::vector<Bytes> blocks;
    for (int t = 0; t < 1000; t += 20) blocks.push_back(Simple(2, static_cast<int16_t>(t), false, Bytes{2, uint8_t(t / 20)}));
    clusters.push_back(Cluster(static_cast<uint64_t>(c) * 1000, blocks));
  }
  OpenedDemux demux(BuildFile({Info(1000000, 3000.0), Tracks({AudioTrack(2, "A_OPUS", 48000, 2)})}, clusters));
  ASSERT_EQ(demux.openResult, S_OK);
  EXPECT_EQ(demux.Start(1510 * kMs), 1510 * kMs);
  const auto& audio = demux.Drain(2);
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio.front().time, 1500 * kMs);
  EXPECT_EQ(audio.front().cleanPoint, 1u);
}

}  // namespace
