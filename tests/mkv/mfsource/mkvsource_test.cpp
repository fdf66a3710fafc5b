// The media source over built files: opening and its descriptors (selection by the track flags,
// language, name, exclusion, MIME type and size), the start, pause and stop operations with their
// events, the calls by state, rates and services, and the table of streams (left-out outputs,
// whole track numbers, more than 32 tracks).
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "common/mf/autolock.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/mfsource/player.h"
#include "mkv/mfsource/source_fixture.h"

namespace source_test {
namespace {

// A media type mapping that fails for MP3 (as if memory ran out) and maps the rest.
HRESULT FailForMp3(const CMkvTrackEntry& track, mftypes::StreamType& type) {
  if (track.CodecID.TextEquals("A_MPEG/L3")) return E_OUTOFMEMORY;
  return mftypes::BuildStreamType(track, type);
}

// The directory is a member of the fixture, so it outlives each source that a test body opens as a
// local variable.
class SourceTest : public mf_test::MfTest {
 protected:
  // With the default name a second call in one test writes to the same name again. A test that
  // loops over files must let the source of one round go before it writes the next, as the open
  // failure test does by declaring its source inside the loop.
  std::string Write(const Bytes& file, const std::string& name = "test.mkv") { return dir.Write(name, file); }
  test_support::TempDir dir;
};

// ---- Opening ---------------------------------------------------------------------------------------

TEST_F(SourceTest, DescriptorHasAStreamPerTrackTheFirstVideoAndAudioSelectedAndTheDuration) {
  const Bytes file = BuildFile({{1, TrackSpec::Video},
                                {2, TrackSpec::Audio},
                                {3, TrackSpec::Audio},
                                {4, TrackSpec::Video},
                                {5, TrackSpec::Subtitle}});
  const UINT64 fileSize = file.size();
  OpenedSource s(Write(file));
  ASSERT_EQ(s.openResult, S_OK);
  ComPtr<IMFPresentationDescriptor> pd;
  ASSERT_EQ(s->CreatePresentationDescriptor(&pd), S_OK);
  DWORD count = 0;
  ASSERT_EQ(pd->GetStreamDescriptorCount(&count), S_OK);
  ASSERT_EQ(count, 5u);
  // Streams in the core's output order: video, audio, subtitles.
  const DWORD expectedIds[] = {1, 4, 2, 3, 5};
  const BOOL expectedSelected[] = {TRUE, FALSE, TRUE, FALSE, FALSE};
  for (DWORD i = 0; i < count; ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> sd;
    ASSERT_EQ(pd->GetStreamDescriptorByIndex(i, &selected, &sd), S_OK);
    DWORD id = 0;
    sd->GetStreamIdentifier(&id);
    EXPECT_EQ(id, expectedIds[i]);
    EXPECT_EQ(selected, expectedSelected[i]) << "stream " << id;
  }
  UINT64 duration = 0;
  ASSERT_EQ(pd->GetUINT64(MF_PD_DURATION, &duration), S_OK);
  WCHAR mime[64] = {};
  ASSERT_EQ(pd->GetString(MF_PD_MIME_TYPE, mime, 64, nullptr), S_OK);
  EXPECT_TRUE(WideString(mime) == mf_test::Wide("video/x-matroska"));
  UINT64 size = 0;
  ASSERT_EQ(pd->GetUINT64(MF_PD_TOTAL_FILE_SIZE, &size), S_OK);
  EXPECT_EQ(size, fileSize);
  LONGLONG coreDuration = 0;
  s->Core()->GetDuration(&coreDuration);
  EXPECT_EQ(duration, 30000000u);
  EXPECT_EQ(static_cast<LONGLONG>(duration), coreDuration);

  DWORD characteristics = 0;
  EXPECT_EQ(s->GetCharacteristics(&characteristics), S_OK);
  EXPECT_EQ(characteristics, static_cast<DWORD>(MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_CAN_PAUSE));
}

// What a stream descriptor says of its track, and which streams a player gets without choosing.
TEST_F(SourceTest, StreamDescriptorsFollowTheTrackFieldsAndTheFlagsChooseTheDefaultStreams) {
  using namespace ebml_test;
  const auto flag = [](uint32_t id, uint64_t value) { return Uint(id, value); };
  const auto text = [](uint32_t id, std::string_view value) { return String(id, value); };
  constexpr uint32_t kLanguageBcp47 = 0x22B59D;
  struct Expect {
    DWORD id;
    BOOL selected;
    const char* language;  // null: none
    const char* name;      // null: none
    bool exclusive;
  };
  struct Case {
    const char* title;
    std::vector<TrackSpec> tracks;
    std::vector<Expect> expected;  // in the presentation's order: video, audio, subtitles
  };
  const Case cases[] = {
      {"languages, names, the default audio and a forced subtitle track",
       {{1, TrackSpec::Video, {text(ids::Name, "Main")}},
        {2, TrackSpec::Audio, {text(ids::Language, "ger"), flag(ids::FlagDefault, 0)}},
        {3, TrackSpec::Audio, {text(ids::Language, "fre"), text(kLanguageBcp47, "fr-CA"), text(ids::Name, "Québec")}},
        {4, TrackSpec::Subtitle, {text(ids::Language, "und")}},
        {5, TrackSpec::Subtitle, {text(ids::Language, "por-BR"), flag(ids::FlagForced, 1)}}},
       {{1, TRUE, "en", "Main", false},
        {2, FALSE, "de", nullptr, true},
        {3, TRUE, "fr-CA", "Québec", true},
        {4, FALSE, nullptr, nullptr, true},
        {5, TRUE, "pt-BR", nullptr, true}}},
      {"no audio track marked default: the first; a disabled video track is passed over; no forced subtitles",
       {{1, TrackSpec::Video, {flag(ids::FlagEnabled, 0)}},
        {2, TrackSpec::Video, {}},
        {3, TrackSpec::Audio, {flag(ids::FlagDefault, 0), text(ids::Language, "jpn")}},
        {4, TrackSpec::Audio, {flag(ids::FlagDefault, 0), text(ids::Language, "tlh")}},
        {5, TrackSpec::Subtitle, {flag(ids::FlagDefault, 1)}}},
       {{1, FALSE, "en", nullptr, false},
        {2, TRUE, "en", nullptr, false},
        {3, TRUE, "ja", nullptr, true},
        {4, FALSE, "tlh", nullptr, true},
        {5, FALSE, "en", nullptr, true}}},
      {"only unforced subtitles: the first stream plays",
       {{1, TrackSpec::Subtitle, {}}, {2, TrackSpec::Subtitle, {}}},
       {{1, TRUE, "en", nullptr, true}, {2, FALSE, "en", nullptr, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    OpenedSource s(Write(BuildFile(c.tracks, 1)));
    ASSERT_EQ(s.openResult, S_OK);
    ComPtr<IMFPresentationDescriptor> pd;
    ASSERT_EQ(s->CreatePresentationDescriptor(&pd), S_OK);
    DWORD count = 0;
    pd->GetStreamDescriptorCount(&count);
    ASSERT_EQ(count, c.expected.size());
    for (DWORD i = 0; i < count; ++i) {
      const Expect& e = c.expected[i];
      SCOPED_TRACE(e.id);
      BOOL selected = FALSE;
      ComPtr<IMFStreamDescriptor> sd;
      ASSERT_EQ(pd->GetStreamDescriptorByIndex(i, &selected, &sd), S_OK);
      DWORD id = 0;
      sd->GetStreamIdentifier(&id);
      EXPECT_EQ(id, e.id);
      EXPECT_EQ(selected, e.selected);
      WCHAR value[64] = {};
      if (e.language) {
        ASSERT_EQ(sd->GetString(MF_SD_LANGUAGE, value, 64, nullptr), S_OK);
        EXPECT_TRUE(WideString(value) == mf_test::Wide(e.language));
      } else {
        EXPECT_EQ(sd->GetString(MF_SD_LANGUAGE, value, 64, nullptr), MF_E_ATTRIBUTENOTFOUND);
      }
      if (e.name) {
        ASSERT_EQ(sd->GetString(MF_SD_STREAM_NAME, value, 64, nullptr), S_OK);
        const std::string utf8(e.name);
        EXPECT_EQ(WideString(value).size(), utf8 == "Québec" ? 6u : utf8.size());  // é is one UTF-16 unit
      } else {
        EXPECT_EQ(sd->GetString(MF_SD_STREAM_NAME, value, 64, nullptr), MF_E_ATTRIBUTENOTFOUND);
      }
      EXPECT_EQ(MFGetAttributeUINT32(sd.Get(), MF_SD_MUTUALLY_EXCLUSIVE, FALSE), e.exclusive ? TRUE : FALSE);
    }
  }
}

TEST_F(SourceTest, OpenFailuresShutTheSourceDown) {
  struct Case {
    const char* name;
    Bytes file;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not matroska", Bytes(64, 0x42), MF_E_CANNOT_PARSE_BYTESTREAM},
      {"no track with usable types", BuildFile({{1, TrackSpec::Mp3}}), E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedSource s(Write(c.file), nullptr, FailForMp3);
    EXPECT_EQ(s.openResult, c.expected);
    DWORD characteristics = 0;
    EXPECT_EQ(s->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
  }
}

TEST_F(SourceTest, AnOutputWithoutUsableTypesIsLeftOutAndTheOthersPlay) {
  // The failing track is neither the last output nor the only one: it is simply left out.
  OpenedSource s(Write(BuildFile({{1, TrackSpec::Video}, {2, TrackSpec::Mp3}, {3, TrackSpec::Audio}})), nullptr,
                 FailForMp3);
  ASSERT_EQ(s.openResult, S_OK);
  // The core keeps all three outputs while the source has two streams, so the two numberings
  // differ after the gap: track 3 is the third output but the second stream. Code that uses one
  // index for the other would go wrong here.
  EXPECT_EQ(s->Core()->GetOutputCount(), 3);
  ASSERT_EQ(s->StreamCount(), 2u);
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(s.source.Get());
  DWORD count = 0;
  pd->GetStreamDescriptorCount(&count);
  EXPECT_EQ(count, 2u);
  PROPVARIANT start = I8(0);
  ASSERT_EQ(s->Start(pd.Get(), nullptr, &start), S_OK);
  PlayResult played;
  PullToEnd(s.source.Get(), played);
  EXPECT_FALSE(played.timedOut);
  // All 15 samples of both remaining tracks must arrive. A wrong match between outputs and streams
  // would show as a missing or short track 3.
  EXPECT_EQ(played.tracks[1].size(), 15u);
  EXPECT_EQ(played.tracks[3].size(), 15u);
  // Asked with count, because indexing the map would create an empty entry for track 2.
  EXPECT_EQ(played.tracks.count(2), 0u);
}

// A mapping that gives MP3 no type (as for a codec Media Foundation has none for).
HRESULT NoTypeForMp3(const CMkvTrackEntry& track, mftypes::StreamType& type) {
  if (track.CodecID.TextEquals("A_MPEG/L3")) return S_FALSE;
  return mftypes::BuildStreamType(track, type);
}

TEST_F(SourceTest, TracksWithoutAMediaFoundationTypeGetNoStream) {
  // Left out of the presentation, not offered with a null subtype; with nothing left the file is
  // not one the source can play.
  OpenedSource s(Write(BuildFile({{1, TrackSpec::Video}, {2, TrackSpec::Mp3}})), nullptr, NoTypeForMp3);
  ASSERT_EQ(s.openResult, S_OK);
  EXPECT_EQ(s->Core()->GetOutputCount(), 2);
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(s.source.Get());
  DWORD count = 0;
  pd->GetStreamDescriptorCount(&count);
  ASSERT_EQ(count, 1u);
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> sd;
  ASSERT_EQ(pd->GetStreamDescriptorByIndex(0, &selected, &sd), S_OK);
  ComPtr<IMFMediaTypeHandler> handler;
  ASSERT_EQ(sd->GetMediaTypeHandler(&handler), S_OK);
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(handler->GetCurrentMediaType(&type), S_OK);
  GUID subtype = GUID_NULL;
  EXPECT_EQ(type->GetGUID(MF_MT_SUBTYPE, &subtype), S_OK);
  EXPECT_EQ(subtype, MFVideoFormat_VP80);

  OpenedSource none(Write(BuildFile({{1, TrackSpec::Mp3}}), "none.mkv"), nullptr, NoTypeForMp3);
  EXPECT_EQ(none.openResult, MF_E_INVALID_FILE_FORMAT);
}

TEST_F(SourceTest, TracksThatShareTheirLowByteAreTwoStreams) {
  // 259 is 256 + 3, so cut down to one byte both track numbers become 3 and the two streams could
  // not be told apart.
  OpenedSource s(Write(BuildFile({{3, TrackSpec::Audio}, {259, TrackSpec::Audio}})));
  ASSERT_EQ(s.openResult, S_OK);
  ASSERT_EQ(s->StreamCount(), 2u);
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(s.source.Get());
  PROPVARIANT start = I8(0);
  ASSERT_EQ(s->Start(pd.Get(), nullptr, &start), S_OK);
  PlayResult played;
  PullToEnd(s.source.Get(), played);
  ASSERT_FALSE(played.timedOut);
  for (DWORD track : {3u, 259u}) {
    ASSERT_EQ(played.tracks[track].size(), 15u) << track;
    // The first two bytes of each frame hold its track number, high byte first. For track 259 they
    // are 1 and 3, and 1 << 8 | 3 gives 259; for track 3 they are 0 and 3.
    for (const PlayedSample& sample : played.tracks[track])
      EXPECT_EQ(sample.head[0] << 8 | sample.head[1], static_cast<int>(track));  // never the other's
  }
  // Two streams end, but the presentation ends once.
  EXPECT_EQ(played.endOfPresentationCount, 1);
}

TEST_F(SourceTest, MoreThan32TracksOpenWithStreamsForTheFirst32) {
  std::vector<TrackSpec> tracks;
  // Two tracks more than the source takes, numbered from 1, so tracks 33 and 34 are the ones
  // without a stream.
  for (uint64_t n = 1; n <= 34; ++n) tracks.push_back({n, TrackSpec::Audio});
  OpenedSource s(Write(BuildFile(tracks, 1)));
  ASSERT_EQ(s.openResult, S_OK);
  // The limit belongs to the source's table and not to the core, which still reports all 34
  // outputs.
  EXPECT_EQ(s->Core()->GetOutputCount(), 34);
  EXPECT_EQ(s->StreamCount(), 32u);
  ComPtr<IMFPresentationDescriptor> pd = SelectAll(s.source.Get());
  DWORD count = 0;
  pd->GetStreamDescriptorCount(&count);
  EXPECT_EQ(count, 32u);
  PROPVARIANT start = I8(0);
  ASSERT_EQ(s->Start(pd.Get(), nullptr, &start), S_OK);
  PlayResult played;
  PullToEnd(s.source.Get(), played);
  EXPECT_FALSE(played.timedOut);
  // Read before anything indexes the map, since indexing would add entries and change the size.
  // Playing to the end also shows that the two tracks without a stream do not hold up the end of
  // the presentation.
  EXPECT_EQ(played.tracks.size(), 32u);
  EXPECT_EQ(played.tracks.count(33), 0u);
}

// Right after a start the data operation reads only what the requests need (a seek's first
// samples wait for no queue to fill); as samples go out a stream's queue deepens, the data
// operations fill it ahead, and requests are answered from it, in order, without reading further
// until it has run down to half.
TEST_F(SourceTest, TheQueuesFillAheadAndRequestsAreAnsweredFromThem) {
  OpenedSource s(Write(VideoAudioFile(40)));  // 200 frames a track, 200 ms apart
  ASSERT_EQ(s.openResult, S_OK);
  ComPtr<IMFPresentationDescriptor> pd;
  ASSERT_EQ(s.source->CreatePresentationDescriptor(&pd), S_OK);
  PROPVARIANT start = I8(0);
  ASSERT_EQ(s.source->Start(pd.Get(), nullptr, &start), S_OK);
  ComPtr<MKVStream> video, audio;
  ASSERT_EQ(s.source->GetStreamByIndex(0, &video), S_OK);
  ASSERT_EQ(s.source->GetStreamByIndex(1, &audio), S_OK);
  ASSERT_EQ(WaitFor(video.Get(), MEStreamStarted).type, MEStreamStarted);
  ASSERT_EQ(WaitFor(audio.Get(), MEStreamStarted).type, MEStreamStarted);

  ASSERT_EQ(video->RequestSample(nullptr), S_OK);
  ASSERT_EQ(WaitFor(video.Get(), MEMediaSample).type, MEMediaSample);
  EXPECT_FALSE(video->NeedsMoreSamples());  // nothing ahead yet
  EXPECT_FALSE(audio->NeedsMoreSamples());  // nothing asked for

  // Twice the queue's samples sent, one request at a time: it is as deep as it gets.
  constexpr int kSent = 2 * MKVStream::kMaxQueuedSamples;
  LONGLONG time = -1;
  for (int i = 0; i < kSent; ++i) {
    ASSERT_EQ(audio->RequestSample(nullptr), S_OK);
    Event e = NextEvent(audio.Get());
    ASSERT_EQ(e.type, MEMediaSample);
    e.Object<IMFSample>(IID_IMFSample)->GetSampleTime(&time);
    ASSERT_EQ(time, i * 2000000LL);
  }
  // Taken on until the queue is down to half, where the stream asks for a refill; then nothing
  // more is taken until the refill has filled it. (Taking on while it fills would race the
  // refill: a consumer as fast as the reading is served to the end of the file, as it should be.)
  int sent = kSent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!audio->WantsRefill() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(audio->RequestSample(nullptr), S_OK);
    Event e = NextEvent(audio.Get());
    ASSERT_EQ(e.type, MEMediaSample);
    e.Object<IMFSample>(IID_IMFSample)->GetSampleTime(&time);
    ASSERT_EQ(time, sent++ * 2000000LL);
  }
  while (audio->NeedsMoreSamples() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(audio->NeedsMoreSamples());  // full
  LONGLONG readTo = 0;
  ASSERT_EQ(s.source->Core()->GetPositions(&readTo), S_OK);
  EXPECT_LT(readTo, 40 * 10000000LL);  // ahead by the queue, not to the end

  constexpr int kRequests = MKVStream::kMaxQueuedSamples / 2 - 1;  // not yet down to half
  for (int i = 0; i < kRequests; ++i) ASSERT_EQ(audio->RequestSample(nullptr), S_OK);
  for (int i = 0; i < kRequests; ++i) {
    Event e = NextEvent(audio.Get());
    ASSERT_EQ(e.type, MEMediaSample);
    e.Object<IMFSample>(IID_IMFSample)->GetSampleTime(&time);
    EXPECT_EQ(time, (sent + i) * 2000000LL);
  }
  LONGLONG after = 0;
  ASSERT_EQ(s.source->Core()->GetPositions(&after), S_OK);
  EXPECT_EQ(after, readTo);
  s.source->Shutdown();
}

// ---- Start -------------------------------------------------------------------------------------------

class StartedSourceTest : public SourceTest {
 protected:
  // Each test gets a fresh source that is open but not started, and a descriptor with the default
  // selection. The file has one video and one audio track, so both are selected, and the helpers
  // below count on two streams.
  void SetUp() override {
    SourceTest::SetUp();
    opened = std::make_unique<OpenedSource>(Write(VideoAudioFile()));
    ASSERT_EQ(opened->openResult, S_OK);
    source = opened->source.Get();
    ASSERT_EQ(source->CreatePresentationDescriptor(&pd), S_OK);
  }
  void TearDown() override {
    // The source goes before the base class takes down what it set up. The raw pointer in source
    // is dangling from here on.
    opened.reset();
    SourceTest::TearDown();
  }

  // Takes the very next event of each queue, so a test must have read everything earlier or the
  // check fails on a leftover event. The streams and the source have separate queues; nothing is
  // checked here about the order between them.
  void StopAndCheck() {
    ASSERT_EQ(source->Stop(), S_OK);
    for (auto& stream : streams) EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStopped);
    EXPECT_EQ(NextEvent(source).type, MESourceStopped);
  }

  // Starts and checks the event order: per selected stream MENewStream or MEUpdatedStream, then
  // the source's started or seeked event, then per stream its started or seeked event. Returns the
  // position the source announced (for a start from the current position, which carries no time,
  // the position its MF_EVENT_SOURCE_ACTUAL_START gives).
  LONGLONG StartAndCheck(const PROPVARIANT& position, MediaEventType streamAnnouncement, MediaEventType sourceEvent,
                         Event* sourceEventOut = nullptr) {
    EXPECT_EQ(source->Start(pd.Get(), nullptr, &position), S_OK);
    for (int i = 0; i < 2; ++i) {
      Event e = NextEvent(source);
      EXPECT_EQ(e.type, streamAnnouncement);
      ComPtr<IMFMediaStream> stream = e.Object<IMFMediaStream>(IID_IMFMediaStream);
      EXPECT_TRUE(stream);
      if (stream && streams.size() < 2) streams.push_back(stream);
    }
    Event started = NextEvent(source);
    EXPECT_EQ(started.type, sourceEvent);
    EXPECT_EQ(started.status, S_OK);
    LONGLONG announced = started.I8();
    UINT64 actual = 0;
    if (started.value.vt == VT_EMPTY && started.event &&
        SUCCEEDED(started.event->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &actual)))
      announced = static_cast<LONGLONG>(actual);
    const MediaEventType streamEvent = sourceEvent == MESourceSeeked ? MEStreamSeeked : MEStreamStarted;
    for (auto& stream : streams) {
      Event e = NextEvent(stream.Get());
      EXPECT_EQ(e.type, streamEvent);
      EXPECT_EQ(e.I8(), announced);
    }
    if (sourceEventOut) *sourceEventOut = started;
    return announced;
  }

  std::unique_ptr<OpenedSource> opened;
  // Borrowed from opened, which owns the source; valid only between SetUp and TearDown.
  MKVSource* source = nullptr;
  ComPtr<IMFPresentationDescriptor> pd;
  std::vector<ComPtr<IMFMediaStream>> streams;
};

TEST_F(StartedSourceTest, StartEventsComeInOrderAndASecondStartUpdatesTheStreams) {
  // The first start creates the announcements as new streams; from the second on they are updates,
  // whether the start is a seek or not.
  EXPECT_EQ(StartAndCheck(I8(0), MENewStream, MESourceStarted), 0);
  // Any VT_I8 start while started is a seek, reported with the position the core reached.
  EXPECT_EQ(StartAndCheck(I8(12000000), MEUpdatedStream, MESourceSeeked), 12000000);
  // Past the end, the core clamps to the duration.
  EXPECT_EQ(StartAndCheck(I8(99000000), MEUpdatedStream, MESourceSeeked), 30000000);
}

TEST_F(StartedSourceTest, StartKindsFromStopped) {
  // From stopped every start is a start, with its position as VT_I8 and no actual-start attribute,
  // whatever the position (MESourceStarted: "starts from a stopped state").
  struct Case {
    PROPVARIANT position;
    LONGLONG reached;
  };
  const Case cases[] = {{I8(-5), 0}, {I8(20000000), 20000000}, {Empty(), 0}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reached);
    Event started;
    EXPECT_EQ(StartAndCheck(c.position, first ? MENewStream : MEUpdatedStream, MESourceStarted, &started), c.reached);
    EXPECT_EQ(started.value.vt, VT_I8);
    UINT64 actual = 0;
    EXPECT_EQ(started.event->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &actual), MF_E_ATTRIBUTENOTFOUND);
    StopAndCheck();
    first = false;
  }
}

TEST_F(StartedSourceTest, ResumeWithoutPositionStartsFromTheCurrentPosition) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  ComPtr<IMFMediaStream> video = streams[0];
  ASSERT_EQ(video->RequestSample(nullptr), S_OK);
  ASSERT_EQ(NextEvent(video.Get()).type, MEMediaSample);
  ASSERT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(WaitFor(source, MESourcePaused).status, S_OK);
  EXPECT_EQ(NextEvent(streams[0].Get()).type, MEStreamPaused);
  EXPECT_EQ(NextEvent(streams[1].Get()).type, MEStreamPaused);

  LONGLONG current = -1;
  source->Core()->GetPositions(&current);
  EXPECT_GT(current, 0);
  Event started;
  EXPECT_EQ(StartAndCheck(Empty(), MEUpdatedStream, MESourceStarted, &started), current);
  EXPECT_EQ(started.value.vt, VT_EMPTY);  // the time is the attribute's

  // Resumed without a seek, the stream continues where it was: no codec headers again, no
  // discontinuity, the next frame after the one delivered.
  ASSERT_EQ(video->RequestSample(nullptr), S_OK);
  Event e = NextEvent(video.Get());
  ASSERT_EQ(e.type, MEMediaSample);
  ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
  LONGLONG time = -1;
  sample->GetSampleTime(&time);
  EXPECT_EQ(time, 2000000);
  UINT32 discontinuity = 1;
  sample->GetUINT32(MFSampleExtension_Discontinuity, &discontinuity);
  EXPECT_EQ(discontinuity, 0u);
}

TEST_F(StartedSourceTest, ASeekFromPauseOrAStartFromStopRequestsHeadersAgain) {
  // The output starts over with its codec headers: the first sample is marked as a discontinuity.
  auto firstSample = [&](IMFMediaStream* stream) {
    // Requests one sample and gives back its discontinuity flag and time. If the event holds no
    // sample the result is 0 and -1, which matches none of the expected pairs.
    EXPECT_EQ(stream->RequestSample(nullptr), S_OK);
    Event e = WaitFor(stream, MEMediaSample);
    ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
    UINT32 discontinuity = 0;
    LONGLONG time = -1;
    if (sample) {
      sample->GetUINT32(MFSampleExtension_Discontinuity, &discontinuity);
      sample->GetSampleTime(&time);
    }
    return std::make_pair(discontinuity, time);
  };
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  EXPECT_EQ(firstSample(streams[0].Get()), std::make_pair(1u, LONGLONG{0}));
  ASSERT_EQ(source->Pause(), S_OK);
  WaitFor(source, MESourcePaused);
  // The paused events must be taken off the queues here, because StartAndCheck expects the start's
  // events to be the next ones.
  for (auto& stream : streams) WaitFor(stream.Get(), MEStreamPaused);
  StartAndCheck(I8(20000000), MEUpdatedStream, MESourceSeeked);
  EXPECT_EQ(firstSample(streams[0].Get()), std::make_pair(1u, LONGLONG{20000000}));
  StopAndCheck();
  // Stopped at 2 seconds and started without a position, so the sample has to be the one at 0 and
  // again the first after the headers.
  StartAndCheck(Empty(), MEUpdatedStream, MESourceStarted);
  EXPECT_EQ(firstSample(streams[0].Get()), std::make_pair(1u, LONGLONG{0}));
}

TEST_F(StartedSourceTest, RequestsWhilePausedAreAnsweredAfterTheStart) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  ASSERT_EQ(source->Pause(), S_OK);
  // Waits until the pause has reached this stream; a request made earlier might be answered while
  // it still runs.
  EXPECT_EQ(WaitFor(streams[1].Get(), MEStreamPaused).type, MEStreamPaused);
  auto token = mf_test::Token::Create();
  ASSERT_EQ(streams[1]->RequestSample(token.Get()), S_OK);
  // A wait that runs out gives MEUnknown, so this says that the request was accepted but not
  // answered within 200 ms.
  EXPECT_EQ(NextEvent(streams[1].Get(), std::chrono::milliseconds(200)).type, MEUnknown);
  PROPVARIANT resume = Empty();
  ASSERT_EQ(source->Start(pd.Get(), nullptr, &resume), S_OK);
  // The stream's started event comes ahead of the sample, and WaitFor passes over it.
  Event e = WaitFor(streams[1].Get(), MEMediaSample);
  ASSERT_EQ(e.type, MEMediaSample);
  ComPtr<IUnknown> attached;
  e.Object<IMFSample>(IID_IMFSample)
      ->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(&attached));
  // The same object must come back, since the token is how a caller matches a sample to its
  // request.
  EXPECT_EQ(attached.Get(), static_cast<IUnknown*>(token.Get()));
}

TEST_F(StartedSourceTest, ARequestWaitingAcrossASeekIsAnsweredFromTheNewPosition) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  ASSERT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(WaitFor(source, MESourcePaused).type, MESourcePaused);
  // Both streams must be paused before the request, or it could be answered from the old position,
  // and their queues must be empty for StartAndCheck.
  for (auto& stream : streams) EXPECT_EQ(WaitFor(stream.Get(), MEStreamPaused).type, MEStreamPaused);
  auto token = mf_test::Token::Create();
  ASSERT_EQ(streams[0]->RequestSample(token.Get()), S_OK);
  // The seek drops the samples read ahead; the waiting request is answered after it, and nothing
  // else asks for data.
  StartAndCheck(I8(20000000), MEUpdatedStream, MESourceSeeked);
  Event e = WaitFor(streams[0].Get(), MEMediaSample);
  ASSERT_EQ(e.type, MEMediaSample);
  ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
  LONGLONG time = -1;
  sample->GetSampleTime(&time);
  // A sample left over from before the seek would have a time near 0.
  EXPECT_EQ(time, 20000000);
  ComPtr<IUnknown> attached;
  sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(&attached));
  EXPECT_EQ(attached.Get(), static_cast<IUnknown*>(token.Get()));
}

TEST_F(StartedSourceTest, StartArgumentsAreCheckedBeforeAnythingIsQueued) {
  PROPVARIANT zero = I8(0);
  PROPVARIANT real;
  PropVariantInit(&real);
  real.vt = VT_R8;
  // Any GUID other than GUID_NULL would do as an unknown time format.
  const GUID otherFormat = MF_MT_SUBTYPE;
  EXPECT_EQ(source->Start(nullptr, nullptr, &zero), E_INVALIDARG);
  EXPECT_EQ(source->Start(pd.Get(), nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(source->Start(pd.Get(), &otherFormat, &zero), MF_E_UNSUPPORTED_TIME_FORMAT);
  EXPECT_EQ(source->Start(pd.Get(), nullptr, &real), MF_E_UNSUPPORTED_TIME_FORMAT);
  // GUID_NULL means the same as a null pointer, the default format of 100 ns units, so this call
  // goes through.
  EXPECT_EQ(source->Start(pd.Get(), &GUID_NULL, &zero), S_OK);
  // Also passes over the two stream announcements, which leaves the source's queue empty for the
  // last check of this test.
  WaitFor(source, MESourceStarted);

  // A descriptor that selects nothing, or whose stream count differs from the table's.
  ComPtr<IMFPresentationDescriptor> none;
  ASSERT_EQ(source->CreatePresentationDescriptor(&none), S_OK);
  none->DeselectStream(0);
  none->DeselectStream(1);
  EXPECT_EQ(source->Start(none.Get(), nullptr, &zero), E_INVALIDARG);
  ComPtr<IMFStreamDescriptor> sd;
  BOOL selected = FALSE;
  pd->GetStreamDescriptorByIndex(0, &selected, &sd);
  IMFStreamDescriptor* one[] = {sd.Get()};
  ComPtr<IMFPresentationDescriptor> short_;
  ASSERT_EQ(MFCreatePresentationDescriptor(1, one, &short_), S_OK);
  // Its only stream is selected, so the refusal can only come from the count, 1 against the 2 of
  // the table, and not from an empty selection.
  short_->SelectStream(0);
  EXPECT_EQ(source->Start(short_.Get(), nullptr, &zero), E_INVALIDARG);
  // The refused calls must leave no trace: neither a start nor an MEError turns up in the queue.
  EXPECT_EQ(NextEvent(source, std::chrono::milliseconds(200)).type, MEUnknown);
}

// The documented answer of each call in each state: its return code and the event the source
// queues for it (MEUnknown: none; refusals are synchronous and queue nothing, MEError included).
TEST_F(SourceTest, CallsByStateAnswerAsDocumented) {
  enum From { Stopped, Started, Paused, ShutDown };
  enum Call { PauseCall, StopCall, StartAt1s, StartEmpty, Request, SetRateCall, RateService };
  struct Case {
    From from;
    Call call;
    HRESULT result;
    MediaEventType sourceEvent;
    MediaEventType streamEvent = MEUnknown;  // on the video stream, for RequestSample
  };
  const Case cases[] = {
      {Stopped, PauseCall, MF_E_INVALID_STATE_TRANSITION, MEUnknown},
      {Started, PauseCall, S_OK, MESourcePaused},
      {Paused, PauseCall, MF_E_INVALID_STATE_TRANSITION, MEUnknown},
      {ShutDown, PauseCall, MF_E_SHUTDOWN, MEUnknown},
      {Stopped, StopCall, S_OK, MESourceStopped},
      {Paused, StopCall, S_OK, MESourceStopped},
      {ShutDown, StopCall, MF_E_SHUTDOWN, MEUnknown},
      {Stopped, StartAt1s, S_OK, MESourceStarted},
      {Started, StartAt1s, S_OK, MESourceSeeked},
      {Paused, StartAt1s, S_OK, MESourceSeeked},
      {ShutDown, StartAt1s, MF_E_SHUTDOWN, MEUnknown},
      {Paused, StartEmpty, S_OK, MESourceStarted},
      {Stopped, Request, MF_E_MEDIA_SOURCE_WRONGSTATE, MEUnknown},
      {Started, Request, S_OK, MEUnknown, MEMediaSample},
      {Paused, Request, S_OK, MEUnknown},  // held until the next start
      {ShutDown, Request, MF_E_SHUTDOWN, MEUnknown},
      {Started, SetRateCall, S_OK, MESourceRateChanged},
      {ShutDown, SetRateCall, MF_E_SHUTDOWN, MEUnknown},
      {Started, RateService, S_OK, MEUnknown},
      {ShutDown, RateService, MF_E_SHUTDOWN, MEUnknown},
  };
  const std::string path = Write(VideoAudioFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.from << " call " << c.call);
    OpenedSource s(path);
    ASSERT_EQ(s.openResult, S_OK);
    ComPtr<IMFPresentationDescriptor> pd;
    ASSERT_EQ(s->CreatePresentationDescriptor(&pd), S_OK);
    ComPtr<MKVStream> video;
    ASSERT_EQ(s->GetStreamByIndex(0, &video), S_OK);
    PROPVARIANT zero = I8(0);
    if (c.from == Started || c.from == Paused) {
      ASSERT_EQ(s->Start(pd.Get(), nullptr, &zero), S_OK);
      ASSERT_EQ(WaitFor(s.source.Get(), MESourceStarted).type, MESourceStarted);
    }
    if (c.from == Paused) {
      ASSERT_EQ(s->Pause(), S_OK);
      ASSERT_EQ(WaitFor(s.source.Get(), MESourcePaused).status, S_OK);
    }
    if (c.from == ShutDown) { ASSERT_EQ(s->Shutdown(), S_OK); }
    EventTypes(video.Get(), 10, std::chrono::milliseconds(50));  // what the way here left

    HRESULT hr = E_FAIL;
    PROPVARIANT at1s = I8(10000000);
    PROPVARIANT empty = Empty();
    ComPtr<IMFRateControl> control;
    switch (c.call) {
      case PauseCall: hr = s->Pause(); break;
      case StopCall: hr = s->Stop(); break;
      case StartAt1s: hr = s->Start(pd.Get(), nullptr, &at1s); break;
      case StartEmpty: hr = s->Start(pd.Get(), nullptr, &empty); break;
      case Request: hr = video->RequestSample(nullptr); break;
      case SetRateCall: hr = s->SetRate(FALSE, 1.0f); break;
      case RateService:
        hr = s->GetService(MF_RATE_CONTROL_SERVICE, IID_IMFRateControl, reinterpret_cast<void**>(&control));
        break;
    }
    EXPECT_EQ(hr, c.result);
    if (c.from == ShutDown) continue;
    // The streams' announcements of a start come first; what matters here is the source's event.
    Event e;
    do {
      e = NextEvent(s.source.Get(), std::chrono::milliseconds(c.sourceEvent == MEUnknown ? 200 : 10000));
    } while (e.type == MENewStream || e.type == MEUpdatedStream);
    EXPECT_EQ(e.type, c.sourceEvent);
    if (c.sourceEvent != MEUnknown) {
      EXPECT_EQ(e.status, S_OK);
      EXPECT_EQ(NextEvent(s.source.Get(), std::chrono::milliseconds(100)).type, MEUnknown);  // no MEError after it
    }
    if (c.call == Request) { EXPECT_EQ(NextEvent(video.Get(), std::chrono::milliseconds(300)).type, c.streamEvent); }
  }
}

TEST_F(StartedSourceTest, PauseRightAfterStartIsTakenAndPausesOnceTheStartHasRun) {
  PROPVARIANT zero = I8(0);
  ASSERT_EQ(source->Start(pd.Get(), nullptr, &zero), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);  // the start may not have run yet
  EXPECT_EQ(WaitFor(source, MESourceStarted).status, S_OK);
  EXPECT_EQ(WaitFor(source, MESourcePaused).status, S_OK);
  EXPECT_EQ(source->m_state.load(), STATE_PAUSED);
  EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
}

// Pausing and resuming in the middle of playback: each stream goes on exactly where it was, so the
// whole run delivers what an uninterrupted one does, in order, nothing twice, nothing left out.
TEST_F(StartedSourceTest, PausesAndResumesLeaveEveryStreamsSamplesAsAnUninterruptedRun) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  std::map<DWORD, std::vector<LONGLONG>> times;
  std::map<DWORD, bool> ended;
  auto pull = [&](int samplesPerStream) {
    for (auto& stream : streams) {
      const DWORD id = StreamId(stream.Get());
      for (int n = 0; n < samplesPerStream && !ended[id]; ++n) {
        HRESULT hr = stream->RequestSample(nullptr);
        if (hr == MF_E_END_OF_STREAM) break;
        ASSERT_EQ(hr, S_OK);
        Event e = NextEvent(stream.Get());
        if (e.type == MEEndOfStream) {
          ended[id] = true;
          break;
        }
        ASSERT_EQ(e.type, MEMediaSample);
        LONGLONG time = -1;
        e.Object<IMFSample>(IID_IMFSample)->GetSampleTime(&time);
        times[id].push_back(time);
      }
    }
  };
  for (int round = 0; round < 2; ++round) {
    pull(4);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(WaitFor(source, MESourcePaused).status, S_OK);
    for (auto& stream : streams) ASSERT_EQ(NextEvent(stream.Get()).type, MEStreamPaused);
    StartAndCheck(Empty(), MEUpdatedStream, MESourceStarted);
  }
  pull(100);
  for (DWORD id : {1u, 2u}) {
    SCOPED_TRACE(id);
    std::vector<LONGLONG> expected;
    for (int ms = 0; ms < 3000; ms += 200) expected.push_back(ms * 10000LL);
    EXPECT_EQ(times[id], expected);
  }
}

TEST_F(StartedSourceTest, StopDropsSamplesAndRequestsAndRefusesFurtherRequests) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  StopAndCheck();
  EXPECT_EQ(streams[0]->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);
  EXPECT_EQ(NextEvent(source, std::chrono::milliseconds(200)).type, MEUnknown);  // and no MEError
}

TEST_F(StartedSourceTest, EndOfPresentationComesOnceAfterEveryStreamEnded) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  PlayResult played;
  // The streams are already known: pull them here rather than from their announcements.
  for (auto& stream : streams) stream->RequestSample(nullptr);
  std::map<DWORD, int> ends;
  int endOfPresentation = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (endOfPresentation == 0 && std::chrono::steady_clock::now() < deadline) {
    for (auto& stream : streams) {
      Event e = NextEvent(stream.Get(), std::chrono::milliseconds(0));
      if (e.type == MEMediaSample) {
        stream->RequestSample(nullptr);
      } else if (e.type == MEEndOfStream) {
        ++ends[StreamId(stream.Get())];
        EXPECT_EQ(endOfPresentation, 0);
        // More requests after the end: refused, and the core's further end notices change nothing.
        EXPECT_EQ(stream->RequestSample(nullptr), MF_E_END_OF_STREAM);
      }
    }
    Event e = NextEvent(source, std::chrono::milliseconds(1));
    if (e.type == MEEndOfPresentation) ++endOfPresentation;
  }
  EXPECT_EQ(endOfPresentation, 1);
  // What is left: each stream's end (if not read yet) exactly once, and no second end of presentation.
  for (auto& stream : streams)
    for (MediaEventType type : EventTypes(stream.Get(), 10))
      if (type == MEEndOfStream) ++ends[StreamId(stream.Get())];
  EXPECT_EQ(ends[1], 1);
  EXPECT_EQ(ends[2], 1);
  for (MediaEventType type : EventTypes(source, 10)) EXPECT_NE(type, MEEndOfPresentation);
}

TEST_F(StartedSourceTest, AnEndReportedForAnEarlierStartDoesNotCountForTheNextOne) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  {
    // Holding the source lock, queue a seek and then the end-of-stream operation a stream queues
    // when it has sent its last sample: it lands behind the start but belongs to the one before.
    MediaFoundationSamples::AutoLock lock(*source->Lock());
    PROPVARIANT seek = I8(10000000);
    ASSERT_EQ(source->Start(pd.Get(), nullptr, &seek), S_OK);
    // The start above is only queued while the lock is held, so StartGeneration still gives the
    // number of the earlier start. That is what marks this end as stale when it runs after the
    // seek.
    ASSERT_EQ(source->QueueEndOfStream(source->StartGeneration()), S_OK);
  }
  // Passes over the stream announcements of the seek; the streams' own queues are then read event
  // by event.
  EXPECT_EQ(WaitFor(source, MESourceSeeked).type, MESourceSeeked);
  for (auto& stream : streams) EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamSeeked);

  // Pull the video stream to its end: the audio stream has not ended, so the presentation has not.
  auto pullToEnd = [&](IMFMediaStream* stream) {
    // Requests one sample at a time until the stream ends. Gives false if that takes more than 30
    // seconds.
    stream->RequestSample(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      Event e = NextEvent(stream, std::chrono::milliseconds(100));
      if (e.type == MEMediaSample) stream->RequestSample(nullptr);
      if (e.type == MEEndOfStream) return true;
    }
    return false;
  };
  ASSERT_TRUE(pullToEnd(streams[0].Get()));
  // Had the stale end been counted, it and the video stream's end would make two, the number of
  // streams, and the presentation would end here with audio still to come.
  for (MediaEventType type : EventTypes(source, 10, std::chrono::milliseconds(200)))
    EXPECT_NE(type, MEEndOfPresentation);
  ASSERT_TRUE(pullToEnd(streams[1].Get()));
  EXPECT_EQ(WaitFor(source, MEEndOfPresentation).type, MEEndOfPresentation);
}

// ---- Shutdown, rates and services --------------------------------------------------------------------

TEST_F(StartedSourceTest, EveryCallButIUnknownsAfterShutdownFails) {
  StartAndCheck(I8(0), MENewStream, MESourceStarted);
  ASSERT_EQ(source->Shutdown(), S_OK);
  ComPtr<IMFMediaEvent> event;
  ComPtr<IMFPresentationDescriptor> copy;
  PROPVARIANT zero = I8(0);
  DWORD characteristics = 1234;
  EXPECT_EQ(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_SHUTDOWN);
  EXPECT_EQ(source->QueueEvent(MEUnknown, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(source->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
  EXPECT_EQ(characteristics, 1234u);
  EXPECT_EQ(source->CreatePresentationDescriptor(&copy), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Start(pd.Get(), nullptr, &zero), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Stop(), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Pause(), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Shutdown(), MF_E_SHUTDOWN);
  EXPECT_EQ(streams[0]->RequestSample(nullptr), MF_E_SHUTDOWN);
  float rate = 0;
  EXPECT_EQ(source->GetRate(nullptr, &rate), MF_E_SHUTDOWN);
  EXPECT_EQ(source->IsRateSupported(FALSE, 2.0f, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(source->SetRate(FALSE, 2.0f), MF_E_SHUTDOWN);
  EXPECT_EQ(source->GetSlowestRate(MFRATE_FORWARD, FALSE, &rate), MF_E_SHUTDOWN);
  EXPECT_EQ(source->GetFastestRate(MFRATE_FORWARD, FALSE, &rate), MF_E_SHUTDOWN);
  ComPtr<IUnknown> service;
  EXPECT_EQ(source->GetService(MF_RATE_CONTROL_SERVICE, IID_IMFRateSupport, reinterpret_cast<void**>(&service)),
            MF_E_SHUTDOWN);
  ComPtr<IMFMediaSource> again;
  EXPECT_EQ(source->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&again)), S_OK);
}

TEST_F(StartedSourceTest, Rates) {
  struct Case {
    float rate;
    HRESULT expected;
  };
  const Case cases[] = {{0.0f, S_OK},
                        {0.25f, S_OK},
                        {0.5f, S_OK},
                        {1.0f, S_OK},
                        {2.0f, S_OK},
                        {3.0f, S_OK},
                        {1.5f, MF_E_UNSUPPORTED_RATE},
                        {4.0f, MF_E_UNSUPPORTED_RATE},
                        {-1.0f, MF_E_REVERSE_UNSUPPORTED},
                        {std::numeric_limits<float>::quiet_NaN(), MF_E_UNSUPPORTED_RATE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // Thinning is refused by every rate call alike.
    EXPECT_EQ(source->IsRateSupported(TRUE, c.rate, nullptr), MF_E_THINNING_UNSUPPORTED);
    EXPECT_EQ(source->SetRate(TRUE, c.rate), MF_E_THINNING_UNSUPPORTED);
    float nearest = -7;
    EXPECT_EQ(source->IsRateSupported(FALSE, c.rate, &nearest), c.expected);
    if (c.expected == S_OK) { EXPECT_EQ(nearest, c.rate); }
    if (c.rate == 1.5f) { EXPECT_TRUE(nearest == 1.0f || nearest == 2.0f); }
    if (c.rate == 4.0f) { EXPECT_EQ(nearest, 3.0f); }
    EXPECT_EQ(source->SetRate(FALSE, c.rate), c.expected);
    if (c.expected == S_OK) {
      Event e = NextEvent(source);
      EXPECT_EQ(e.type, MESourceRateChanged);
      EXPECT_EQ(e.value.vt, VT_R4);
      EXPECT_EQ(e.value.fltVal, c.rate);
      float now = -1;
      EXPECT_EQ(source->GetRate(nullptr, &now), S_OK);
      EXPECT_EQ(now, c.rate);
    }
  }
  float rate = -1;
  EXPECT_EQ(source->GetSlowestRate(MFRATE_FORWARD, FALSE, &rate), S_OK);
  EXPECT_EQ(rate, 0.0f);
  EXPECT_EQ(source->GetFastestRate(MFRATE_FORWARD, FALSE, &rate), S_OK);
  EXPECT_EQ(rate, 3.0f);
  EXPECT_EQ(source->GetSlowestRate(MFRATE_REVERSE, FALSE, &rate), MF_E_REVERSE_UNSUPPORTED);
  EXPECT_EQ(source->GetFastestRate(MFRATE_REVERSE, FALSE, &rate), MF_E_REVERSE_UNSUPPORTED);
  EXPECT_EQ(source->GetSlowestRate(MFRATE_FORWARD, TRUE, &rate), MF_E_THINNING_UNSUPPORTED);
  EXPECT_EQ(source->GetFastestRate(MFRATE_FORWARD, TRUE, &rate), MF_E_THINNING_UNSUPPORTED);
  EXPECT_EQ(source->GetRate(nullptr, nullptr), E_POINTER);
}

TEST_F(StartedSourceTest, InterfacesAndTheRateControlService) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(source->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  for (const IID* iid : {&IID_IUnknown, &IID_IMFMediaEventGenerator, &IID_IMFMediaSource, &IID_IMFRateControl,
                         &IID_IMFRateSupport, &IID_IMFGetService}) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(source->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
  }
  ComPtr<IMFRateControl> control;
  EXPECT_EQ(source->GetService(MF_RATE_CONTROL_SERVICE, IID_IMFRateControl, reinterpret_cast<void**>(&control)), S_OK);
  // The service is the source object itself and not a helper, so its rate calls and the source's
  // are the same.
  EXPECT_EQ(control.Get(), static_cast<IMFRateControl*>(source));
  EXPECT_EQ(source->GetService(MF_MT_SUBTYPE, IID_IMFRateControl, reinterpret_cast<void**>(&control)),
            MF_E_UNSUPPORTED_SERVICE);
}

TEST_F(SourceTest, ShutDownAndReleasedSourcesFreeEverything) {
  // Taken before any source exists. Both a played source and one whose open failed must bring the
  // count back to this value, and the loop at the end waits up to 1000 times 5 ms, or 5 seconds,
  // for it.
  const LONG before = ObjectCount();
  {
    PlayResult played = PlayFile(Write(VideoAudioFile()));
    EXPECT_EQ(played.openResult, S_OK);
    EXPECT_EQ(played.endOfPresentationCount, 1);
  }
  {
    OpenedSource failed(Write(Bytes(64, 0x42), "bad.mkv"));
    EXPECT_TRUE(FAILED(failed.openResult));
  }
  // Work items still queued hold the source; give them a moment to run out.
  for (int i = 0; i < 1000 && ObjectCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ObjectCount(), before);
}

}  // namespace
}  // namespace source_test
