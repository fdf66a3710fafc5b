// Sample delivery of the demux core's outputs, through a recording source: which frames are
// handed over, their times and flags, lacing, the stop position, restored headers, Vorbis header
// packets, back-pressure, buffer allocation, and the media types an output offers.
#include <gtest/gtest.h>

#include <cstring>

#include "mkv/demux/demux_fixture.h"
#include "support/pgs_fixture.h"

namespace {

using namespace ebml_test;
using namespace demux_test;

constexpr LONGLONG kMs = 10000;  // 100-ns units per millisecond

// The Duration given here takes effect only in files with Cues. In the others the cluster index
// replaces it with the last cluster's time, counted from the first.
Bytes VideoHead(double durationMs = 100000.0) {
  return Cat({Info(1000000, durationMs), Tracks({VideoTrack(1, "V_VP8", 320, 240)})});
}

// One sample as a test expects it, with times in 100-ns units and flags as 0 or 1. The tag is the
// frame's first byte, which tells which frame was delivered.
struct Expected {
  LONGLONG time;
  LONGLONG duration;
  UINT32 cleanPoint;
  UINT32 discontinuity;
  uint8_t tag;
};

// Compares the samples one by one, in order. The sizes have to match first, since the loop indexes
// both lists with the same number. A fatal failure leaves only this helper, and the calling test
// goes on.
void ExpectSamples(const std::vector<DeliveredSample>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].duration, want[i].duration);
    EXPECT_EQ(got[i].cleanPoint, want[i].cleanPoint);
    EXPECT_EQ(got[i].discontinuity, want[i].discontinuity);
    // Fatal because the next line reads the first byte.
    ASSERT_FALSE(got[i].bytes.empty());
    EXPECT_EQ(got[i].bytes[0], want[i].tag);
    EXPECT_EQ(got[i].bufferCount, 1u);
  }
}

TEST(DemuxDelivery, OpensWithAKeyFrameMarkedAsDiscontinuityAndCleanPoint) {
  OpenedDemux demux(BuildFile({VideoHead()}, {Cluster(0, {Simple(1, 0, false, Frame(1)), Simple(1, 40, false, Frame(2)),
                                                         Simple(1, 80, true, Frame(3)), Simple(1, 120, false, Frame(4))}),
                                              Cluster(160, {Simple(1, 0, true, Frame(5))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  demux.Output(1)->RequestHeaders();
  ExpectSamples(demux.Drain(1), {{80 * kMs, 40 * kMs, 1, 1, 3},
                                 {120 * kMs, 40 * kMs, 0, 0, 4},
                                 {160 * kMs, 40 * kMs, 1, 0, 5}});  // the last block: as long as the one before
  EXPECT_EQ(demux.source[1].endOfStreamCount, 1);
  LONGLONG current = 0;
  demux.core->GetCurrentPosition(&current);
  EXPECT_EQ(current, 200 * kMs);

  // Asked again at the end of the data, the output says so again.
  demux.core->ServeSampleRequest(demux.Output(1));
  EXPECT_EQ(demux.source[1].endOfStreamCount, 2);
  EXPECT_EQ(demux.source[1].samples.size(), 3u);
}

TEST(DemuxDelivery, LacedFramesShareTheirBlocksSpan) {
  std::vector<Bytes> frames{Frame(1, 3), Frame(2, 300), Frame(3, 5), Frame(4, 7)};
  for (Lacing lacing : {Lacing::Xiph, Lacing::Ebml}) {
    SCOPED_TRACE(static_cast<int>(lacing));
    OpenedDemux demux(BuildFile(
        {Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_AC3", 48000, 2)})},
        {Cluster(0, {BlockGroup({{2, 10, 0, lacing, frames}, 40}), SimpleBlock({2, 50, kKeyFrame, lacing, frames})})}));
    ASSERT_EQ(demux.openResult, S_OK);
    demux.Output(2)->RequestHeaders();
    const auto& got = demux.Drain(2);
    // Every audio frame is a clean point, also in a BlockGroup that says nothing of key frames.
    ExpectSamples(got, {{10 * kMs, 10 * kMs, 1, 1, 1},
                        {20 * kMs, 10 * kMs, 1, 0, 2},
                        {30 * kMs, 10 * kMs, 1, 0, 3},
                        {40 * kMs, 10 * kMs, 1, 0, 4},
                        {50 * kMs, 10 * kMs, 1, 0, 1},  // the track's last block: the frame duration before
                        {60 * kMs, 10 * kMs, 1, 0, 2},
                        {70 * kMs, 10 * kMs, 1, 0, 3},
                        {80 * kMs, 10 * kMs, 1, 0, 4}});
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].bytes, frames[i % 4]);
  }

  // Fixed-size lacing: equal frames.
  OpenedDemux fixed(BuildFile({Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_AC3", 48000, 2)})},
                              {Cluster(0, {BlockGroup({{2, 0, 0, Lacing::Fixed, {Frame(7, 6), Frame(8, 6)}}, 20})})}));
  ASSERT_EQ(fixed.openResult, S_OK);
  ExpectSamples(fixed.Drain(2), {{0, 10 * kMs, 1, 1, 7}, {10 * kMs, 10 * kMs, 1, 0, 8}});
}

// Muxers differ in what they flag: audio blocks without the key flag, laced video key blocks, and
// a video track that never flags a key frame (its key frames are found in the bitstream).
TEST(DemuxDelivery, CleanPointsFollowTheKindOfTrackAndTheBitstream) {
  // Audio SimpleBlocks without the key flag: every frame is delivered, each a clean point.
  OpenedDemux audio(BuildFile({Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_OPUS", 48000, 2)})},
                              {Cluster(0, {Simple(2, 0, false, Frame(1)), Simple(2, 20, false, Frame(2)),
                                           SimpleBlock({2, 40, 0, Lacing::Xiph, {Frame(3), Frame(4)}})})}));
  ASSERT_EQ(audio.openResult, S_OK);
  audio.Output(2)->RequestHeaders();
  ExpectSamples(audio.Drain(2), {{0, 20 * kMs, 1, 1, 1}, {20 * kMs, 20 * kMs, 1, 0, 2},
                                 {40 * kMs, 20 * kMs, 1, 0, 3}, {60 * kMs, 20 * kMs, 1, 0, 4}});

  // A laced video key block holds key frames only.
  OpenedDemux laced(BuildFile({VideoHead()}, {Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::Xiph, {Frame(1), Frame(2)}}),
                                                          Simple(1, 80, false, Frame(3))})}));
  ASSERT_EQ(laced.openResult, S_OK);
  ExpectSamples(laced.Drain(1), {{0, 40 * kMs, 1, 1, 1}, {40 * kMs, 40 * kMs, 1, 0, 2}, {80 * kMs, 40 * kMs, 0, 0, 3}});

  // No block of the VP8 track is flagged: the frame tags say which frames are key frames (bit 0
  // clear and the start code 9D 01 2A); the frames before the first one are dropped.
  const Bytes vp8Key{0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xF0, 0x00};
  const Bytes vp8Inter{0x11, 0x02, 0x00, 0x00, 0x00, 0x00};
  OpenedDemux unflagged(BuildFile({VideoHead()}, {Cluster(0, {Simple(1, 0, false, vp8Inter), Simple(1, 40, false, vp8Key),
                                                              Simple(1, 80, false, vp8Inter)}),
                                                  Cluster(120, {Simple(1, 0, false, vp8Key)})}));
  ASSERT_EQ(unflagged.openResult, S_OK);
  EXPECT_TRUE(unflagged.Output(1)->keysFromBitstream);
  ExpectSamples(unflagged.Drain(1), {{40 * kMs, 40 * kMs, 1, 1, 0x10}, {80 * kMs, 40 * kMs, 0, 0, 0x11},
                                     {120 * kMs, 40 * kMs, 1, 0, 0x10}});

  // A codec without a bitstream test is delivered from its first frame.
  OpenedDemux untested(BuildFile({Info(1000000, 1000.0), Tracks({VideoTrack(1, "V_MPEG4/ISO/ASP", 320, 240)})},
                                 {Cluster(0, {Simple(1, 0, false, Frame(1)), Simple(1, 40, false, Frame(2))})}));
  ASSERT_EQ(untested.openResult, S_OK);
  ExpectSamples(untested.Drain(1), {{0, 40 * kMs, 0, 1, 1}, {40 * kMs, 40 * kMs, 0, 0, 2}});
}

// H.264 with B-frames: blocks in decoding order, so the next block often starts earlier. The
// track's DefaultDuration times every frame, also the last.
TEST(DemuxDelivery, DefaultDurationTimesFramesInDecodingOrder) {
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0),
                               Tracks({VideoTrack(1, "V_VP8", 320, 240, {Uint(ids::DefaultDuration, 40000000)})})},
                              {Cluster(0, {Simple(1, 0, true, Frame(1)), Simple(1, 120, false, Frame(2)),
                                           Simple(1, 40, false, Frame(3)), Simple(1, 80, false, Frame(4))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  ExpectSamples(demux.Drain(1), {{0, 40 * kMs, 1, 1, 1}, {120 * kMs, 40 * kMs, 0, 0, 2},
                                 {40 * kMs, 40 * kMs, 0, 0, 3}, {80 * kMs, 40 * kMs, 0, 0, 4}});
}

TEST(DemuxDelivery, FramesBeforeTheFilesStartAreKeptFromTheStart) {
  // The file starts at its first cluster's time (100 ms); an audio block 10 ms before it, as
  // encoders write priming packets, is part of the presentation.
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_AC3", 48000, 2)})},
                              {Cluster(100, {Simple(2, -10, true, Frame(1)), Simple(2, -5, true, Frame(2)),
                                             Simple(2, 20, true, Frame(3))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  demux.Output(2)->RequestHeaders();
  ExpectSamples(demux.Drain(2), {{-10 * kMs, 5 * kMs, 1, 1, 1}, {-5 * kMs, 25 * kMs, 1, 0, 2}, {20 * kMs, 25 * kMs, 1, 0, 3}});
}

TEST(DemuxDelivery, EndsAtTheFirstKeyFrameAtOrAfterAStopBeforeTheEnd) {
  // The Duration of 20 s and the cue point keep the end of the presentation well after the stop at
  // 10 s, which is the condition for the stop to end anything.
  OpenedDemux demux(BuildFile({VideoHead(20000.0)},
                              {Cluster(0, {Simple(1, 0, true, Frame(1)), Simple(1, 9960, false, Frame(2)),
                                           Simple(1, 10000, false, Frame(3)), Simple(1, 10040, true, Frame(4)),
                                           Simple(1, 10080, false, Frame(5))})},
                              {{0, 1, 0}}));
  ASSERT_EQ(demux.openResult, S_OK);
  demux.core->stop = 10000 * kMs;
  const auto& got = demux.Drain(1);
  // Frame 3 lies exactly at the stop but is not a key frame, so it passes. Frame 4 at 10040 ms is
  // the first key frame at or after the stop; it is still delivered and ends the stream, and frame
  // 5 is not sent.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back().bytes[0], 4);
  EXPECT_EQ(demux.source[1].endOfStreamCount, 1);
  LONGLONG current = 0;
  demux.core->GetCurrentPosition(&current);
  EXPECT_EQ(current, 10000 * kMs);  // capped at the stop position
}

TEST(DemuxDelivery, AStopAtTheEndOfThePresentationLosesNoFrames) {
  // The duration says 1 s, but the data runs on; the stop position is the end of the
  // presentation and ends nothing early. Without a Duration (0) the same holds.
  for (auto head : {VideoHead(1000.0), Cat({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 320, 240)})})}) {
    OpenedDemux demux(BuildFile({head}, {Cluster(0, {Simple(1, 0, true, Frame(1)), Simple(1, 1000, true, Frame(2)),
                                                     Simple(1, 1500, true, Frame(3))})},
                                {{0, 1, 0}}));
    ASSERT_EQ(demux.openResult, S_OK);
    EXPECT_EQ(demux.Drain(1).size(), 3u);
    // The current position follows the data, so a start from 0 afterwards goes back to it.
    LONGLONG current = 0;
    demux.core->GetCurrentPosition(&current);
    EXPECT_EQ(current, 2000 * kMs);  // the last block lasts as long as the one before
    EXPECT_EQ(demux.Start(0), 0);
    EXPECT_EQ(demux.Drain(1).size(), 3u);
  }
}

TEST(DemuxDelivery, RestoresStrippedHeaderBytesInFrontOfEveryFrame) {
  // Scope 1 means that the frames, and not the codec private data, had the bytes 0 0 1 taken off.
  Bytes encoding = Master(
      ids::ContentEncodings,
      {Master(ids::ContentEncoding,
              {Uint(ids::ContentEncodingOrder, 0), Uint(ids::ContentEncodingScope, 1), Uint(ids::ContentEncodingType, 0),
               Master(ids::ContentCompression,
                      {Uint(ids::ContentCompAlgo, 3), Binary(ids::ContentCompSettings, {0, 0, 1})})})});
  OpenedDemux demux(
      BuildFile({Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_AC3", 48000, 2, {encoding})})},
                {Cluster(0, {SimpleBlock({2, 0, kKeyFrame, Lacing::Xiph, {Bytes{0x65, 0x88}, Bytes{0x41}}})})}));
  ASSERT_EQ(demux.openResult, S_OK);
  const auto& got = demux.Drain(2);
  ASSERT_EQ(got.size(), 2u);
  // Both frames come from one laced block, and the bytes are put back per frame and not once per
  // block: 2 stored bytes become 5, and 1 becomes 4.
  EXPECT_EQ(got[0].bytes, (Bytes{0, 0, 1, 0x65, 0x88}));
  EXPECT_EQ(got[1].bytes, (Bytes{0, 0, 1, 0x41}));
}

// Builds the three Vorbis header packets in Xiph-laced form. The leading 2 is the number of
// packets minus one, and 30 and 79 are the sizes of the first two. The last has no size of its
// own: it is what remains, 312 - 3 - 30 - 79 = 200 bytes.
Bytes VorbisPrivate() {
  Bytes data{2, 30, 79};
  // The sizes here have to agree with the two written above. Both are below 255, so one byte each
  // is enough.
  for (uint8_t tag : {1, 3, 5})
    Append(data, Frame(tag, tag == 1 ? 30 : tag == 3 ? 79 : 200));
  return data;
}

TEST(DemuxDelivery, VorbisHeaderPacketsComeFirstWhenTheFileStartsAtZero) {
  for (uint64_t firstCluster : {0, 100}) {
    SCOPED_TRACE(firstCluster);
    OpenedDemux demux(BuildFile(
        {Info(1000000, 1000.0),
         Tracks({AudioTrack(2, "A_VORBIS", 48000, 2, {Binary(ids::CodecPrivate, VorbisPrivate())})})},
        {Cluster(firstCluster, {Simple(2, 0, true, Frame(9)), Simple(2, 20, true, Frame(10))})}));
    ASSERT_EQ(demux.openResult, S_OK);
    demux.Output(2)->RequestHeaders();
    const auto& got = demux.Drain(2);
    if (firstCluster == 0) {
      ExpectSamples(got, {{0, 1, 1, 1, 1}, {1, 1, 1, 0, 3}, {2, 1, 1, 0, 5}, {0, 20 * kMs, 1, 0, 9}, {20 * kMs, 20 * kMs, 1, 0, 10}});
      EXPECT_EQ(got[0].bytes.size(), 30u);
      EXPECT_EQ(got[1].bytes.size(), 79u);
      EXPECT_EQ(got[2].bytes.size(), 200u);
    } else {
      ExpectSamples(got, {{0, 20 * kMs, 1, 1, 9}, {20 * kMs, 20 * kMs, 1, 0, 10}});
    }
  }
}

TEST(DemuxDelivery, StopsReadingOnceTheStreamHoldsTwoSamples) {
  OpenedDemux demux(BuildFile(
      {Info(1000000, 1000.0), Tracks({AudioTrack(2, "A_AC3", 48000, 2)})},
      {Cluster(0, {Simple(2, 0, true, Frame(1)), Simple(2, 10, true, Frame(2)), Simple(2, 20, true, Frame(3)),
                   SimpleBlock({2, 30, kKeyFrame, Lacing::Xiph, {Frame(4), Frame(5), Frame(6)}}),
                   Simple(2, 60, true, Frame(7))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  auto& track = demux.source[2];
  // The limit is how many samples the stream may hold before the core stops reading for it.
  track.limit = 2;
  EXPECT_EQ(demux.core->ServeSampleRequest(demux.Output(2)), S_OK);
  EXPECT_EQ(track.samples.size(), 2u);
  // What the stream holds is counted apart from the list of samples, which keeps growing. Holding
  // 1 of 2 leaves room for one more block.
  track.held = 1;  // the pipeline took one
  EXPECT_EQ(demux.core->ServeSampleRequest(demux.Output(2)), S_OK);
  EXPECT_EQ(track.samples.size(), 3u);
  track.held = 1;
  EXPECT_EQ(demux.core->ServeSampleRequest(demux.Output(2)), S_OK);
  // The limit is checked between blocks and not between frames: with one sample held, the block of
  // three is read and all its frames are handed over, 3 + 3 = 6.
  EXPECT_EQ(track.samples.size(), 6u);  // a laced block goes whole
  // The frame at 60 ms is still unread, so stopping for lack of room must not look like the end of
  // the data.
  EXPECT_EQ(track.endOfStreamCount, 0);
}

TEST(DemuxDelivery, AFrameLargerThanTheBufferSizeIsNotCut) {
  // Without a pixel size the video buffer size is 0.
  Bytes big = Frame(6, 70000);
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0), Tracks({VideoTrack(1, "V_VP8", 0, 0)})},
                              {Cluster(0, {Simple(1, 0, true, big), Simple(1, 40, false, Frame(7, 1))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  // Makes sure the file really gives the case under test, a frame larger than the buffer size the
  // output worked out.
  ASSERT_EQ(demux.Output(1)->bufferSize, 0u);
  const auto& got = demux.Drain(1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, big);
  // A frame of one byte after one of 70000 must come out with its own length, with nothing left
  // over from the larger one.
  EXPECT_EQ(got[1].bytes, Frame(7, 1));
}

// How many calls of FailingBuffer are still to fail: a positive number counts down, 0 lets calls
// through, and a negative number fails them without end. It is global because a plain function has
// no state of its own, so each use sets it and g_calls anew.
int g_failuresLeft = 0;
int g_calls = 0;
// Takes the place of MFCreateMemoryBuffer in an output. It counts its calls, fails as long as it
// is told to, and then passes the request on to the real function.
HRESULT STDAPICALLTYPE FailingBuffer(DWORD length, IMFMediaBuffer** buffer) {
  ++g_calls;
  if (g_failuresLeft != 0) {
    // Only a positive count goes down, so -1 never reaches 0.
    if (g_failuresLeft > 0) --g_failuresLeft;
    *buffer = nullptr;
    return E_OUTOFMEMORY;
  }
  return MFCreateMemoryBuffer(length, buffer);
}

// A buffer that cannot be had fails the request at once (no waiting with the source's lock held):
// the stream ends and the failure is reported, the frames before it were delivered.
TEST(DemuxDelivery, BufferAllocationFailureFailsTheRequestAtOnce) {
  Bytes file = BuildFile({VideoHead()}, {Cluster(0, {Simple(1, 0, true, Frame(1)), Simple(1, 40, true, Frame(2))})});
  for (int delivered : {0, 1}) {
    SCOPED_TRACE(delivered);
    OpenedDemux demux(file);
    ASSERT_EQ(demux.openResult, S_OK);
    demux.source[1].limit = 1;
    if (delivered) {
      ASSERT_EQ(demux.core->ServeSampleRequest(demux.Output(1)), S_OK);
    }
    demux.Output(1)->createBuffer = FailingBuffer;
    g_failuresLeft = -1;  // never
    g_calls = 0;
    demux.source[1].held = 0;
    EXPECT_EQ(demux.core->ServeSampleRequest(demux.Output(1)), E_OUTOFMEMORY);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(demux.source[1].samples.size(), static_cast<size_t>(delivered));
    EXPECT_EQ(demux.source[1].endOfStreamCount, 1);
    EXPECT_EQ(demux.source.errors, std::vector<HRESULT>{E_OUTOFMEMORY});
  }
}

TEST(DemuxDelivery, EndsTheStreamWhenStoppedOrRefused) {
  Bytes file = BuildFile({VideoHead()}, {Cluster(0, {Simple(1, 0, true, Frame(1)), Simple(1, 40, true, Frame(2))})});
  OpenedDemux stopped(file);
  ASSERT_EQ(stopped.openResult, S_OK);
  // A request that arrives after the source has stopped counts as success: it delivers nothing and
  // only ends the stream.
  stopped.source.m_state = STATE_STOPPED;
  EXPECT_EQ(stopped.core->ServeSampleRequest(stopped.Output(1)), S_OK);
  EXPECT_TRUE(stopped.source[1].samples.empty());
  EXPECT_EQ(stopped.source[1].endOfStreamCount, 1);

  OpenedDemux refused(file);
  ASSERT_EQ(refused.openResult, S_OK);
  // A refused sample ends the stream too, but unlike a failed allocation it is no error: the
  // result is S_OK and nothing is reported.
  refused.source.refuseSamples = true;
  EXPECT_EQ(refused.core->ServeSampleRequest(refused.Output(1)), S_OK);
  EXPECT_EQ(refused.source[1].endOfStreamCount, 1);
  EXPECT_TRUE(refused.source.errors.empty());
}

// Builds an AVC decoder configuration record with one sequence and one picture parameter set. The
// lengths 0 20 and 0 4 in front of them are 16-bit big-endian and must match the sizes of the two
// arrays.
Bytes AvcPrivate() {
  Bytes sps(20, 0x67), pps(4, 0x68);
  return Cat({Bytes{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 20}, sps, Bytes{1, 0, 4}, pps});
}

// PGS subtitles (no tool here writes them; tests/support/pgs_fixture.h builds the display sets):
// every display set, the one that clears the screen too, is one sample with the block's bytes
// whole, at the block's time, a clean point.
TEST(DemuxDelivery, PgsDisplaySetsArriveWholeAtTheirBlockTimes) {
  const std::vector<Bytes> sets = {pgs_test::ShowDisplaySet(0, 100, 900, 40, 2), pgs_test::ClearDisplaySet(1),
                                   pgs_test::ShowDisplaySet(2, 600, 950, 100, 3)};
  OpenedDemux demux(pgs_test::PgsFile(sets, {500, 1700, 2200}), {1, 2});
  ASSERT_EQ(demux.openResult, S_OK);
  ASSERT_NE(demux.Output(2), nullptr);
  EXPECT_EQ(demux.Output(2)->Kind(), kOutputSubtitle);
  const std::vector<DeliveredSample>& got = demux.Drain(2);
  ASSERT_EQ(got.size(), sets.size());
  const LONGLONG times[] = {500 * kMs, 1700 * kMs, 2200 * kMs};
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].bytes, sets[i]);
    EXPECT_EQ(got[i].time, times[i]);
    EXPECT_EQ(got[i].cleanPoint, 1u);
  }
}

TEST(DemuxMediaTypes, OfferTheTrackTypeAndItsAlternative) {
  OpenedDemux demux(BuildFile(
      {Info(1000000, 1000.0),
       Tracks({VideoTrack(1, "V_MPEG4/ISO/AVC", 320, 240, {Binary(ids::CodecPrivate, AvcPrivate())}),
               TrackEntry(2, ids::kTrackAudio, "A_VORBIS2",
                          {Master(ids::Audio, {Float(ids::SamplingFrequency, 44100), Uint(ids::Channels, 2),
                                               Uint(ids::BitDepth, 16)}),
                           Binary(ids::CodecPrivate, VorbisPrivate())}),
               AudioTrack(3, "A_AC3", 48000, 2), VideoTrack(4, "V_VP8", 320, 240)})},
      {Cluster(0, {})}));
  ASSERT_EQ(demux.openResult, S_OK);

  CMediaType type;
  CQzMkvDmxOutputPin* avc = demux.Output(1);
  // Type 0 is the output's own media type. The format sizes are compared first, because the memcmp
  // below reads that many bytes from both blocks.
  ASSERT_EQ(avc->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_MPEG2Video);
  EXPECT_EQ(type.cbFormat, avc->mediaType.cbFormat);
  EXPECT_EQ(std::memcmp(type.pbFormat, avc->mediaType.pbFormat, type.cbFormat), 0);

  ASSERT_EQ(avc->GetMediaType(1, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  // In the alternative type each parameter set follows a 3-byte start code: 3 + 20 + 3 + 4 = 30
  // bytes, placed directly after the VIDEOINFOHEADER.
  const ULONG codecData = 3 + 20 + 3 + 4;
  ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER) + codecData);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
  // The header size covers the 40 bytes of the BITMAPINFOHEADER and the codec data after it: 28 +
  // 2 is the same 30 as codecData, which makes 70.
  EXPECT_EQ(info->bmiHeader.biSize, 40u + 28 + 2);
  EXPECT_EQ(info->bmiHeader.biWidth, 320);
  // The start code 0 0 1 stands where the private data had a 2-byte length; the parameter sets
  // themselves are unchanged.
  Bytes expected = Cat({Bytes{0, 0, 1}, Bytes(20, 0x67), Bytes{0, 0, 1}, Bytes(4, 0x68)});
  EXPECT_EQ(Bytes(type.pbFormat + sizeof(VIDEOINFOHEADER), type.pbFormat + type.cbFormat), expected);
  // An index past the last type ends the enumeration with its own code, whereas a negative index
  // or a null pointer is an invalid argument.
  EXPECT_EQ(avc->GetMediaType(2, &type), MF_E_NO_MORE_TYPES);
  EXPECT_EQ(avc->GetMediaType(-1, &type), E_INVALIDARG);
  EXPECT_EQ(avc->GetMediaType(0, nullptr), E_INVALIDARG);

  CQzMkvDmxOutputPin* vorbis = demux.Output(2);
  ASSERT_EQ(vorbis->GetMediaType(1, &type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_Vorbis);
  EXPECT_EQ(type.formattype, FORMAT_VorbisFormat);
  EXPECT_TRUE(type.bFixedSizeSamples);
  EXPECT_EQ(type.lSampleSize, 1u);
  // 44100 samples of 16 bits give 705600, and the record repeats this one number in its three bit
  // rate fields at offsets 8, 12 and 16.
  uint32_t rate = 44100 * 16;
  // Starts from zeros because the comparison covers all 24 bytes: the padding after the channel
  // count and the last four bytes have to be 0 too.
  Bytes record(24, 0);
  record[0] = 2;
  // 44100 is 0xAC44, written here in little-endian order. The length is given explicitly because
  // the text contains zero bytes.
  std::memcpy(&record[4], "\x44\xAC\x00\x00", 4);
  for (int offset : {8, 12, 16}) std::memcpy(&record[offset], &rate, 4);
  ASSERT_EQ(type.cbFormat, 24u);
  EXPECT_EQ(Bytes(type.pbFormat, type.pbFormat + 24), record);

  // AC-3 has only the track's own type, so index 1 is already past the end.
  EXPECT_EQ(demux.Output(3)->GetMediaType(1, &type), MF_E_NO_MORE_TYPES);
  EXPECT_EQ(demux.Output(4)->GetMediaType(1, &type), MF_E_NO_MORE_TYPES);  // already VideoInfo
}

TEST(DemuxMediaTypes, CheckAcceptsTheAlternativesOnly) {
  OpenedDemux demux(BuildFile(
      {Info(1000000, 1000.0),
       Tracks({VideoTrack(1, "V_MPEG4/ISO/AVC", 320, 240, {Binary(ids::CodecPrivate, AvcPrivate())}),
               AudioTrack(2, "A_VORBIS2", 44100, 2, {Binary(ids::CodecPrivate, VorbisPrivate())})})},
      {Cluster(0, {})}));
  ASSERT_EQ(demux.openResult, S_OK);
  CQzMkvDmxOutputPin* avc = demux.Output(1);
  CQzMkvDmxOutputPin* vorbis = demux.Output(2);
  CMediaType offered, alternative;
  avc->GetMediaType(0, &offered);
  avc->GetMediaType(1, &alternative);
  EXPECT_EQ(avc->CheckMediaType(&offered), S_OK);
  EXPECT_EQ(avc->CheckMediaType(&alternative), S_OK);
  // The changes from here on pile up on one object: first the format type is wrong, then the
  // subtype too, then the major type. A refusal is S_FALSE, which passes SUCCEEDED, so callers
  // must compare with S_OK.
  alternative.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(avc->CheckMediaType(&alternative), S_FALSE);
  alternative.subtype = FourccGuid(FourccFromText("HEVC"));
  EXPECT_EQ(avc->CheckMediaType(&alternative), S_FALSE);
  alternative.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(avc->CheckMediaType(&alternative), S_FALSE);

  vorbis->GetMediaType(1, &alternative);
  EXPECT_EQ(vorbis->CheckMediaType(&alternative), S_OK);  // Vorbis in place of Vorbis2
  vorbis->GetMediaType(0, &offered);
  offered.subtype = MEDIASUBTYPE_Vorbis2;
  EXPECT_EQ(vorbis->CheckMediaType(&offered), S_OK);
  // A null type gives E_POINTER here, while GetMediaType answers a null pointer with E_INVALIDARG.
  EXPECT_EQ(vorbis->CheckMediaType(nullptr), E_POINTER);
}

}  // namespace

// zlib-compressed frames (ContentCompAlgo 0) are delivered inflated; a frame that does not inflate
// is damaged and skipped, the others still come. A track whose encoding is not undone (bzlib, LZO,
// encryption) has no output, so its frames are never delivered still encoded.
TEST(DemuxDelivery, InflatesZlibFramesAndSkipsOnesThatDoNotInflate) {
  auto encoding = [](uint64_t type, uint64_t algorithm) {
    return Master(ids::ContentEncodings,
                  {Master(ids::ContentEncoding,
                          {Uint(ids::ContentEncodingType, type),
                           Master(type == 0 ? ids::ContentCompression : ids::ContentEncryption,
                                  {Uint(type == 0 ? ids::ContentCompAlgo : 0x47E1, algorithm)})})});
  };
  const Bytes first = Frame(0x65, 3000), second = Frame(0x41, 20);
  OpenedDemux demux(BuildFile(
      {Info(1000000, 1000.0),
       Tracks({AudioTrack(1, "A_AC3", 48000, 2, {encoding(0, 0)}), AudioTrack(2, "A_AC3", 48000, 2, {encoding(0, 1)}),
               AudioTrack(3, "A_AC3", 48000, 2, {encoding(0, 2)}), AudioTrack(4, "A_AC3", 48000, 2, {encoding(1, 5)})})},
      {Cluster(0, {SimpleBlock({1, 0, kKeyFrame, Lacing::Ebml, {Deflate(first), Deflate(second)}}),
                   Simple(1, 64, true, Truncate(Deflate(first), 20)), Simple(1, 96, true, Deflate(second)),
                   Simple(2, 0, true, Frame(1)), Simple(3, 0, true, Frame(1)), Simple(4, 0, true, Frame(1))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  EXPECT_EQ(demux.core->GetOutputCount(), 1);
  for (unsigned track : {2u, 3u, 4u}) EXPECT_EQ(demux.Output(track), nullptr) << track;
  const auto& got = demux.Drain(1);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes, first);
  EXPECT_EQ(got[1].bytes, second);
  EXPECT_EQ(got[2].bytes, second);
  EXPECT_EQ(got[2].time, 96 * kMs);
}
