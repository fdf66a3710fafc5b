// The demux core: which tracks become outputs and in which order, the cluster index of files
// without Cues, the presentation's duration, the seeking operations and closing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "mkv/demux/demux_fixture.h"

namespace {

using namespace ebml_test;
using namespace demux_test;
using ids::kTrackSubtitle;

Bytes Encoding(uint64_t scope, uint64_t algorithm = 3) {
  return Master(ids::ContentEncodings,
                {Master(ids::ContentEncoding,
                        {Uint(ids::ContentEncodingOrder, 0), Uint(ids::ContentEncodingScope, scope),
                         Uint(ids::ContentEncodingType, 0),
                         Master(ids::ContentCompression,
                                {Uint(ids::ContentCompAlgo, algorithm), Binary(ids::ContentCompSettings, {0, 0, 1})})})});
}

Bytes OneCluster(uint64_t track = 1) { return Cluster(0, {Simple(track, 0, true, Frame(1))}); }

// Lists track numbers by output index, so comparing the result checks the order of the outputs as
// well as the choice of tracks.
std::vector<DWORD> OutputTracks(CQzMkvDmxCore& core) {
  std::vector<DWORD> numbers;
  for (int i = 0; i < core.GetOutputCount(); ++i) numbers.push_back(core.GetOutput(i)->TrackNumber());
  return numbers;
}

TEST(DemuxOutputs, ComeInTheOrderVideoAudioDtsSubtitlesAndSkipWhatCannotBeOffered) {
  OpenedDemux demux(BuildFile(
      {Info(1000000, 1000.0),
       Tracks({TrackEntry(1, kTrackSubtitle, "S_TEXT/UTF8"), AudioTrack(2, "A_DTS", 48000, 2),
               AudioTrack(3, "A_AC3", 48000, 2), TrackEntry(4, 3, "V_VP8"), TrackEntry(5, 16, "V_VP8"),
               VideoTrack(6, "V_VP8", 320, 240), AudioTrack(7, "A_EAC3", 48000, 2),
               AudioTrack(8, "A_AC3", 48000, 2, {Encoding(1)}), AudioTrack(9, "A_AC3", 48000, 2, {Encoding(2, 1)}),
               AudioTrack(10, "A_DTS-HD", 48000, 2)})},
      {OneCluster()}));
  ASSERT_EQ(demux.openResult, S_OK);
  // Complex (3) and logo (16) tracks, an unknown codec, and a track whose codec private data is
  // compressed with bzlib (not undone) give no output; header stripping of frames does not stop a
  // track.
  EXPECT_EQ(OutputTracks(*demux.core), (std::vector<DWORD>{6, 3, 7, 8, 2, 1}));
  EXPECT_EQ(demux.core->kindFlags, DWORD{kOutputVideo | kOutputAudio | kOutputSubtitle});
  EXPECT_EQ(demux.core->GetOutput(-1), nullptr);
  EXPECT_EQ(demux.core->GetOutput(6), nullptr);
  EXPECT_EQ(demux.core->FindOutputByTrack(4), nullptr);
  EXPECT_EQ(demux.core->FindOutputByTrack(8), demux.core->GetOutput(3));
  EXPECT_EQ(demux.core->GetOutput(0)->Kind(), kOutputVideo);
}

// A Duration is in ticks of the timecode scale and the interface answers in 100-ns units: 3000
// ticks of 500000 ns are 1.5 s, or 15000000 units.
TEST(DemuxOutputs, DurationFollowsTheTimecodeScale) {
  OpenedDemux demux(BuildFile({Info(500000, 3000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})}, {OneCluster()},
                              {{0, 1, 0}}));
  ASSERT_EQ(demux.openResult, S_OK);
  LONGLONG value = -1;
  EXPECT_EQ(demux.core->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 15000000);
  // Opening sets the stop position to the end of the presentation, so an untouched stop equals the
  // duration.
  EXPECT_EQ(demux.core->GetStopPosition(&value), S_OK);
  EXPECT_EQ(value, 15000000);
  EXPECT_EQ(demux.core->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 0);

  // With Cues but no Duration the presentation has no length.
  OpenedDemux noDuration(
      BuildFile({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 320, 240)})}, {OneCluster()}, {{0, 1, 0}}));
  ASSERT_EQ(noDuration.openResult, S_OK);
  EXPECT_EQ(noDuration.core->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 0);

  // A Duration no 64-bit time can hold counts as absent.
  for (double absurd : {1e300, -5.0, std::nan("")}) {
    // The file has Cues, so no cluster index is built that would replace the Duration. The bad
    // number costs the file its length but does not stop it from opening.
    OpenedDemux damaged(BuildFile({Info(1000000, absurd), Tracks({VideoTrack(1, "V_VP8", 320, 240)})},
                                  {OneCluster()}, {{0, 1, 0}}));
    ASSERT_EQ(damaged.openResult, S_OK);
    EXPECT_EQ(damaged.core->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 0) << absurd;
  }
}

TEST(DemuxClusterIndex, OneCuePointPerClusterForTheIndexTrack) {
  struct Case {
    const char* name;
    Bytes tracks;
    uint64_t indexTrack;
  } cases[] = {
      {"video first", Tracks({AudioTrack(2, "A_AC3", 48000, 2), VideoTrack(5, "V_VP8", 320, 240)}), 5},
      {"audio only", Tracks({TrackEntry(3, kTrackSubtitle, "S_TEXT/UTF8"), AudioTrack(4, "A_AC3", 48000, 2)}), 4},
      {"neither", Tracks({TrackEntry(7, kTrackSubtitle, "S_TEXT/UTF8")}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A Tags element between clusters and a cluster of unknown size at the end are walked over.
    std::vector<Bytes> clusters{Cluster(0, {Simple(2, 0, true, Frame(1))}), Cluster(1000, {}),
                                Master(ids::Tags, {}), Cluster(2000, {Simple(2, 0, true, Frame(1))}, true)};
    OpenedDemux demux(BuildFile({Info(1000000, 9999.0), c.tracks}, clusters));
    ASSERT_EQ(demux.openResult, S_OK);
    CMkvSegment* segment = demux.core->Root()->GetSegment();
    ASSERT_EQ(segment->cues.size(), 1u);
    const CMkvCues& index = segment->cues.front();
    ASSERT_EQ(index.points.size(), 3u);
    uint64_t expectedTimes[] = {0, 1000, 2000};
    uint64_t previous = 0;
    size_t i = 0;
    for (const CMkvCuePoint& point : index.points) {
      EXPECT_EQ(point.CueTime.value, expectedTimes[i++]);
      ASSERT_EQ(point.trackPositions.size(), 1u);
      const CMkvCueTrackPositions& where = point.trackPositions.front();
      EXPECT_EQ(where.CueTrack.value, c.indexTrack);
      EXPECT_TRUE(where.CueClusterPosition.isSet);
      EXPECT_TRUE(i == 1 || where.CueClusterPosition.value > previous);
      previous = where.CueClusterPosition.value;
    }
    // The file's Duration stands.
    LONGLONG duration = 0, stop = 0;
    demux.core->GetDuration(&duration);
    demux.core->GetStopPosition(&stop);
    EXPECT_EQ(duration, 99990000);
    EXPECT_EQ(stop, 99990000);
  }
}

// Without a Duration element the presentation lasts to the end of its last frame, counted from
// the first cluster, with or without Cues.
TEST(DemuxClusterIndex, CountsFromTheFirstClusterAndIsNotBuiltWhenTheFileHasCues) {
  const Bytes video = Tracks({VideoTrack(1, "V_VP8", 320, 240, {Uint(ids::DefaultDuration, 40000000)})});
  const std::vector<Bytes> clusters{Cluster(500, {Simple(1, 0, true, Frame(1))}),
                                    Cluster(1700, {Simple(1, 0, true, Frame(2)), Simple(1, 40, false, Frame(3))})};
  for (bool cues : {false, true}) {
    SCOPED_TRACE(cues);
    OpenedDemux late(BuildFile({Info(1000000), video}, clusters, cues ? std::vector<CueAt>{{500, 1, 0}} : std::vector<CueAt>{}));
    ASSERT_EQ(late.openResult, S_OK);
    LONGLONG duration = 0;
    late.core->GetDuration(&duration);
    EXPECT_EQ(duration, 12800000);  // 1700 + 40 + 40 - 500 ms
    // A seek into the last cluster is not clamped to its start.
    EXPECT_EQ(late.Start(12100000), 12100000);
  }

  // Ticks of 0.5 ms; the last block's BlockDuration (20 ticks) and a track without a
  // DefaultDuration, whose last block lasts as long as the one before it.
  LONGLONG duration = 0;
  OpenedDemux halfMs(BuildFile({Info(500000), Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_AC3", 48000, 2)})},
                               {Cluster(100, {Simple(1, 0, true, Frame(1))}), Cluster(1100, {}),
                                Cluster(2100, {BlockGroup({{1, 0, 0, Lacing::None, {Frame(2)}}, 20}),
                                               Simple(2, 0, true, Frame(3)), Simple(2, 30, true, Frame(4))})}));
  ASSERT_EQ(halfMs.openResult, S_OK);
  halfMs.core->GetDuration(&duration);
  EXPECT_EQ(duration, 10300000);  // (2100 + 30 + 30 - 100) x 0.5 ms

  OpenedDemux cued(BuildFile({Info(1000000, 100.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})},
                             {OneCluster(), Cluster(1000, {})}, {{0, 1, 0}}));
  ASSERT_EQ(cued.openResult, S_OK);
  ASSERT_EQ(cued.core->Root()->GetSegment()->cues.size(), 1u);
  EXPECT_EQ(cued.core->Root()->GetSegment()->cues.front().points.size(), 1u);
}

// A last cluster that begins further from the end than the scan back reaches (a 17 MB frame): the
// walk from the last cue point finds it.
TEST(DemuxClusterIndex, ALastClusterFarFromTheEndIsFoundFromTheCues) {
  const Bytes video = Tracks({VideoTrack(1, "V_VP8", 320, 240, {Uint(ids::DefaultDuration, 40000000)})});
  OpenedDemux far(BuildFile({Info(1000000), video},
                            {Cluster(0, {Simple(1, 0, true, Frame(1))}), Cluster(1000, {Simple(1, 0, true, Frame(2))}),
                             Cluster(2000, {Simple(1, 0, true, Frame(3, 17 * 1024 * 1024))})},
                            {{0, 1, 0}, {1000, 1, 1}}));
  ASSERT_EQ(far.openResult, S_OK);
  LONGLONG duration = 0;
  far.core->GetDuration(&duration);
  EXPECT_EQ(duration, 20400000);
}

TEST(DemuxOpen, FilesWithoutClustersOrNotMatroskaFail) {
  Bytes head = Cat({Info(1000000, 10.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})});
  // No Cluster and no Cues: the cluster index cannot be built.
  OpenedDemux bare(BuildFile({head}, {}));
  EXPECT_EQ(bare.openResult, E_UNEXPECTED);
  EXPECT_EQ(bare.core->GetOutputCount(), 0);

  // Cues but no Cluster: the first output cannot find its cluster, its kind is recorded anyway.
  Bytes cues = Master(ids::Cues, {Master(ids::CuePoint, {Uint(ids::CueTime, 0)})});
  // The Cues keep the core from building an index, so opening gets as far as making the outputs
  // before it fails. The file above fails earlier, at the index.
  OpenedDemux noCluster(Cat({EbmlHeader("matroska"), Segment({head, cues})}));
  EXPECT_EQ(noCluster.openResult, E_UNEXPECTED);
  EXPECT_EQ(noCluster.core->GetOutputCount(), 0);
  EXPECT_EQ(noCluster.core->kindFlags, DWORD{kOutputVideo});

  // The segment is the same kind that opens elsewhere; only the document type in the EBML header
  // differs. It is refused with another code, E_FAIL, and no root is kept.
  OpenedDemux notMatroska(Cat({EbmlHeader("mp4"), Segment({head, OneCluster()})}));
  EXPECT_EQ(notMatroska.openResult, E_FAIL);
  EXPECT_EQ(notMatroska.core->Root(), nullptr);
}

TEST(DemuxSeekingOperations, AnswerAsASeekingInterfaceInMediaTime) {
  OpenedDemux demux(BuildFile({Info(1000000, 2000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})}, {OneCluster()},
                              {{0, 1, 0}}));
  ASSERT_EQ(demux.openResult, S_OK);
  CQzMkvDmxCore& core = *demux.core;
  CQzMkvDmxOutputPin& output = *core.GetOutput(0);

  DWORD caps = 0;
  EXPECT_EQ(core.GetCapabilities(&caps), S_OK);
  // The bits are 0x20, 0x10, 4, 2 and 1. Bit 0x08 is left out, and the checks below use it as the
  // capability that is not offered.
  EXPECT_EQ(caps, 0x37u);
  struct {
    DWORD asked;
    HRESULT expected;
  } checks[] = {{0, S_OK}, {0x37, S_OK}, {0x01, S_FALSE}, {0x08, E_FAIL}, {0x3F, S_FALSE}};
  for (auto c : checks) {
    // The call takes a pointer it could write through, so it gets a copy and c.asked stays intact
    // for the failure message.
    DWORD asked = c.asked;
    EXPECT_EQ(core.CheckCapabilities(&asked), c.expected) << c.asked;
    EXPECT_EQ(output.CheckCapabilities(&asked), c.expected) << c.asked;
  }

  GUID format = GUID_NULL;
  EXPECT_EQ(core.IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(core.IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(output.IsUsingTimeFormat(&TIME_FORMAT_SAMPLE), S_FALSE);
  EXPECT_EQ(core.QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  // Cleared again, so that the next check cannot pass on the value left by the core's answer.
  format = GUID_NULL;
  EXPECT_EQ(output.GetTimeFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  EXPECT_EQ(core.SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // Asking about a foreign format is answered with S_FALSE, which is a success code, but setting
  // one is an error.
  EXPECT_EQ(output.SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  LONGLONG converted = 0;
  // Conversion is not offered at all, not even from media time to media time.
  EXPECT_EQ(output.ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 5, &TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);

  LONGLONG earliest = -1, latest = -1, preroll = -1;
  EXPECT_EQ(output.GetAvailable(&earliest, &latest), S_OK);
  EXPECT_EQ(earliest, 0);
  EXPECT_EQ(latest, 20000000);
  // GetAvailable and GetPositions accept null for results the caller does not want. The getters
  // with a single result, checked at the end of this test, return E_POINTER instead.
  EXPECT_EQ(core.GetAvailable(nullptr, nullptr), S_OK);
  EXPECT_EQ(output.GetPreroll(&preroll), S_OK);
  EXPECT_EQ(preroll, 0);
  EXPECT_EQ(core.GetPositions(nullptr), S_OK);

  double rate = 0;
  EXPECT_EQ(core.SetRate(-1.0), MF_E_REVERSE_UNSUPPORTED);
  // The rate is set through the output and read back from the core: the two share one value. It
  // also shows that the refused -1.0 just before did not block later changes.
  EXPECT_EQ(output.SetRate(2.0), S_OK);
  EXPECT_EQ(core.GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);

  EXPECT_EQ(core.GetCapabilities(nullptr), E_POINTER);
  EXPECT_EQ(core.CheckCapabilities(nullptr), E_POINTER);
  EXPECT_EQ(core.IsFormatSupported(nullptr), E_POINTER);
  EXPECT_EQ(core.QueryPreferredFormat(nullptr), E_POINTER);
  EXPECT_EQ(core.SetTimeFormat(nullptr), E_POINTER);
  EXPECT_EQ(core.GetDuration(nullptr), E_POINTER);
  EXPECT_EQ(core.GetStopPosition(nullptr), E_POINTER);
  EXPECT_EQ(core.GetCurrentPosition(nullptr), E_POINTER);
  EXPECT_EQ(core.SetPositions(nullptr), E_POINTER);
  EXPECT_EQ(core.GetRate(nullptr), E_POINTER);
  EXPECT_EQ(core.GetPreroll(nullptr), E_POINTER);
}

TEST(DemuxClose, ReleasesOutputsAndTheFile) {
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})}, {OneCluster()}));
  ASSERT_EQ(demux.openResult, S_OK);
  ASSERT_EQ(demux.core->GetOutputCount(), 1);
  // Taken while the file is open, so that the drop on closing can be measured against it.
  const LONG readerRefs = demux.reader.refs();
  EXPECT_EQ(demux.core->Close(), S_OK);
  EXPECT_EQ(demux.core->GetOutputCount(), 0);
  EXPECT_EQ(demux.core->Root(), nullptr);
  EXPECT_LT(demux.reader.refs(), readerRefs);  // the root and the outputs' cursors let go
  // The check above accepts any drop; this one fixes the count that has to remain.
  EXPECT_EQ(demux.reader.refs(), 1);
  // Starts at -1, so a 0 afterwards was written by the call: a closed core still answers, with no
  // length.
  LONGLONG duration = -1;
  demux.core->GetDuration(&duration);
  EXPECT_EQ(duration, 0);
  // Closing a core that is already closed succeeds and does nothing harmful to the state checked
  // above.
  EXPECT_EQ(demux.core->Close(), S_OK);
}

TEST(DemuxRequests, AnUnselectedStreamIsServedNothing) {
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0), Tracks({VideoTrack(1, "V_VP8", 320, 240)})}, {OneCluster()}));
  ASSERT_EQ(demux.openResult, S_OK);
  // An unselected stream gets neither samples nor an end of stream, and the request still
  // succeeds.
  demux.source[1].selected = FALSE;
  EXPECT_EQ(demux.core->ServeSampleRequest(demux.Output(1)), S_OK);
  EXPECT_TRUE(demux.source[1].samples.empty());
  EXPECT_EQ(demux.source[1].endOfStreamCount, 0);
  demux.source[1].selected = TRUE;
  // The one frame is still there once the stream is selected again, so the request made in between
  // did not read past it.
  EXPECT_EQ(demux.Drain(1).size(), 1u);
}

}  // namespace

// MPEG-2 video without codec private data, as ffmpeg writes it: the output is described from the
// sequence header (and its extension) that starts the first frame. A first frame without a whole
// sequence header leaves the track without an output, as before.
TEST(DemuxOutputs, MpegVideoWithoutCodecPrivateIsDescribedFromItsFirstFrame) {
  // 320x240, 4:3, 25 fps, no quantiser matrices; Main profile at Main level.
  const Bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x23, 0xFF, 0xFF, 0xE0, 0x18};
  const Bytes extension = {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x10, 0x00};
  const Bytes rest = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
  const Bytes header = Cat({sequence, extension});
  struct Case {
    const char* what;
    Bytes firstFrame;
    bool described;
  } cases[] = {
      {"sequence header, extension, GOP and picture", Cat({sequence, extension, rest}), true},
      {"a sequence header cut short", Bytes(sequence.begin(), sequence.begin() + 8), false},
      {"a frame that starts with a picture", Cat({Bytes(rest.begin() + 8, rest.end()), sequence}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first frame comes behind a block of the audio track.
    std::vector<Bytes> blocks = {Simple(2, 0, true, Frame(7)), Simple(1, 0, true, c.firstFrame),
                                 Simple(1, 40, false, Frame(9))};
    OpenedDemux demux(BuildFile({Info(1000000, 1000.0),
                                 Tracks({TrackEntry(1, ids::kTrackVideo, "V_MPEG2"), AudioTrack(2, "A_AC3", 48000, 2)})},
                                {Cluster(0, blocks)}));
    ASSERT_EQ(demux.openResult, S_OK);
    const CQzMkvDmxOutputPin* output = demux.Output(1);
    ASSERT_EQ(output != nullptr, c.described);
    if (!c.described) continue;
    ASSERT_EQ(output->mediaType.formattype, FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(output->mediaType.pbFormat);
    EXPECT_EQ(info->hdr.bmiHeader.biWidth, 320);
    EXPECT_EQ(info->hdr.bmiHeader.biHeight, 240);
    ASSERT_EQ(info->cbSequenceHeader, header.size());
    EXPECT_EQ(std::memcmp(info->dwSequenceHeader, header.data(), header.size()), 0);
    // The frames themselves are delivered as stored, the first with its sequence header.
    const auto& got = demux.Drain(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, c.firstFrame);
  }
}

// Without a SeekHead the first pass meets the Attachments in front of the clusters: the file's
// fonts are installed for its subtitles all the same.
TEST(DemuxOutputs, FontsAttachedInFrontOfTheClustersAreInstalledWithoutASeekHead) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const Bytes font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(font.size(), 1000u) << "DejaVuSans.ttf (fonts-dejavu-core) is needed";
  Bytes attachments = Master(ids::Attachments, {Master(ids::AttachedFile, {String(ids::FileName, "DejaVuSans.ttf"),
                                                                           String(ids::FileMimeType, "application/x-truetype-font"),
                                                                           Uint(ids::FileUID, 1), Binary(ids::FileData, font)})});
  OpenedDemux demux(BuildFile({Info(1000000, 1000.0), Tracks({TrackEntry(1, kTrackSubtitle, "S_TEXT/ASS")}), attachments},
                              {Cluster(0, {Simple(1, 0, true, Frame('x'))})}));
  ASSERT_EQ(demux.openResult, S_OK);
  ASSERT_NE(demux.Output(1), nullptr);
  EXPECT_EQ(demux.core->fontInstaller.memoryFonts.size() + demux.core->fontInstaller.fileFonts.size(), 1u);
  demux.core->Close();
  EXPECT_TRUE(demux.core->fontInstaller.memoryFonts.empty() && demux.core->fontInstaller.fileFonts.empty());
}
