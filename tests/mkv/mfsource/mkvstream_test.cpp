// The media stream on its own: a stream for a track that the file does not have, so the core
// never delivers to it and the tests hand it samples themselves. Its source is a real one, opened
// over a small file, whose lock and operation queue the stream uses.
#include <gtest/gtest.h>

#include "mkv/mfsource/samplequeue.h"
#include "mkv/mfsource/source_fixture.h"

namespace source_test {
namespace {

// Must differ from every track number in the file, or the core could have samples for this stream
// and the tests would no longer control what arrives.
constexpr DWORD kTrack = 99;

// The sample has no buffer and no duration. Its time serves as a label by which the tests
// recognise it when it comes out again.
ComPtr<IMFSample> MakeSample(LONGLONG time) {
  ComPtr<IMFSample> sample;
  EXPECT_EQ(MFCreateSample(&sample), S_OK);
  sample->SetSampleTime(time);
  return sample;
}

// The tests call the stream's start, pause and stop directly and never start the source. The
// source only has to be alive, and it is where errors about refused requests appear.
class StreamTest : public mf_test::MfTest {
 protected:
  void SetUp() override {
    MfTest::SetUp();
    path = dir.Write("av.mkv", VideoAudioFile(1));
    opened = std::make_unique<OpenedSource>(path);
    ASSERT_EQ(opened->openResult, S_OK);
    // A major type alone is enough, since nothing here looks at the format.
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    IMFMediaType* types[] = {type.Get()};
    ASSERT_EQ(MFCreateStreamDescriptor(kTrack, 1, types, &descriptor), S_OK);
    // The constructor reports through this variable, and the preset failure catches one that
    // returns without setting it.
    HRESULT hr = E_FAIL;
    // Attach takes over the reference that the new object starts with; a plain assignment would
    // add another and the stream would never be freed.
    stream.Attach(new MKVStream(opened->source.Get(), descriptor.Get(), hr, kTrack));
    ASSERT_EQ(hr, S_OK);
  }
  void TearDown() override {
    // The source did not create this stream, so the test shuts it down itself, and does so while
    // the source it uses still exists. The result is ignored because one test has already shut it
    // down.
    stream->Shutdown();
    stream.Reset();
    opened.reset();
    MfTest::TearDown();
  }

  void StartStream() {
    // Activation comes first: a stream that is started without being selected refuses requests.
    // The started event is read here so that tests begin with an empty queue.
    ASSERT_EQ(stream->Activate(TRUE), S_OK);
    PROPVARIANT at = I8(0);
    ASSERT_EQ(stream->Start(at, FALSE), S_OK);
    EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStarted);
  }

  // Time of the sample an MEMediaSample event carries, and whether it carries `token`.
  static LONGLONG SampleTime(const Event& e, IUnknown* token = nullptr, bool* hasToken = nullptr) {
    ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
    // Returned when the event carries no sample; no test uses it as a time.
    LONGLONG time = -1;
    if (!sample) return time;
    sample->GetSampleTime(&time);
    ComPtr<IUnknown> attached;
    HRESULT hr = sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(&attached));
    // True only if the attribute exists and holds the very same object.
    if (hasToken) *hasToken = SUCCEEDED(hr) && attached.Get() == token;
    return time;
  }

  test_support::TempDir dir;
  std::string path;
  std::unique_ptr<OpenedSource> opened;
  ComPtr<IMFStreamDescriptor> descriptor;
  ComPtr<MKVStream> stream;
};

TEST_F(StreamTest, AnswersRequestsInOrderWithTheirTokens) {
  StartStream();
  auto first = mf_test::Token::Create();
  auto second = mf_test::Token::Create();
  ASSERT_EQ(stream->RequestSample(first.Get()), S_OK);
  ASSERT_EQ(stream->RequestSample(second.Get()), S_OK);
  // One sample for two waiting requests: it must go to the older one.
  ASSERT_EQ(stream->DeliverSample(MakeSample(100).Get()), S_OK);

  bool hasToken = false;
  Event e = NextEvent(stream.Get());
  ASSERT_EQ(e.type, MEMediaSample);
  EXPECT_EQ(SampleTime(e, first.Get(), &hasToken), 100);
  EXPECT_TRUE(hasToken);
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);  // the second waits

  ASSERT_EQ(stream->DeliverSample(MakeSample(200).Get()), S_OK);
  e = NextEvent(stream.Get());
  EXPECT_EQ(SampleTime(e, second.Get(), &hasToken), 200);
  EXPECT_TRUE(hasToken);
}

TEST_F(StreamTest, NullTokenIsQueuedAndTheSampleCarriesNone) {
  StartStream();
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  ASSERT_EQ(stream->DeliverSample(MakeSample(5).Get()), S_OK);
  Event e = NextEvent(stream.Get());
  ASSERT_EQ(e.type, MEMediaSample);
  ComPtr<IMFSample> sample = e.Object<IMFSample>(IID_IMFSample);
  ComPtr<IUnknown> attached;
  // The attribute has to be missing altogether, not present with a null value.
  EXPECT_EQ(sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(&attached)),
            MF_E_ATTRIBUTENOTFOUND);
}

TEST_F(StreamTest, SamplesHeldWhilePausedGoOutOnRestartButASeekDropsThem) {
  StartStream();
  ASSERT_EQ(stream->Pause(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamPaused);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);  // accepted while paused
  // Two requests for three samples: sample 1 answers the first after the restart, sample 2 is
  // dropped by the seek, and sample 3 answers the second.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  ASSERT_EQ(stream->DeliverSample(MakeSample(1).Get()), S_OK);
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);

  PROPVARIANT at = I8(0);
  ASSERT_EQ(stream->Start(at, FALSE), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStarted);
  Event e = NextEvent(stream.Get());
  ASSERT_EQ(e.type, MEMediaSample);
  EXPECT_EQ(SampleTime(e), 1);

  // A sample waits for a request; a seek drops it but keeps the request.
  ASSERT_EQ(stream->Pause(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamPaused);
  ASSERT_EQ(stream->DeliverSample(MakeSample(2).Get()), S_OK);
  // TRUE marks the start as a seek, which drops held samples and changes the event to
  // MEStreamSeeked. With FALSE, as above, held samples are kept.
  ASSERT_EQ(stream->Start(at, TRUE), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamSeeked);
  // The request is still open, so sample 2 would come out here if it had survived the seek.
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);
  ASSERT_EQ(stream->DeliverSample(MakeSample(3).Get()), S_OK);
  EXPECT_EQ(SampleTime(NextEvent(stream.Get())), 3);
}

TEST_F(StreamTest, RefusedRequestsAreTheCallsOwnResultAndRaiseNoError) {
  // Stopped (after construction), then started but not selected, then stopped again.
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);
  PROPVARIANT at = I8(0);
  ASSERT_EQ(stream->Start(at, FALSE), S_OK);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_INVALIDREQUEST);
  ASSERT_EQ(stream->Activate(TRUE), S_OK);
  ASSERT_EQ(stream->Stop(), S_OK);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);
  EXPECT_EQ(NextEvent(opened->source.Get(), std::chrono::milliseconds(200)).type, MEUnknown);
}

TEST_F(StreamTest, EndIsAnnouncedAfterTheLastSampleAndOnlyOncePerStart) {
  StartStream();
  ASSERT_EQ(stream->DeliverSample(MakeSample(1).Get()), S_OK);
  ASSERT_EQ(stream->EndOfStream(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);  // a sample is left

  // The last sample answers a request; the end answers the next one, whose token goes unused.
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEMediaSample);
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);
  auto token = mf_test::Token::Create();
  ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEEndOfStream);
  EXPECT_EQ(mf_test::RefCountOf(token.Get()), 1u);

  // The core reports the end again on every later request: no second MEEndOfStream, and the
  // requests after the announced end are refused.
  ASSERT_EQ(stream->EndOfStream(), S_OK);
  ASSERT_EQ(stream->EndOfStream(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_END_OF_STREAM);

  // A new start ends again; a request already waiting is answered by the end at once.
  PROPVARIANT at = I8(0);
  ASSERT_EQ(stream->Start(at, TRUE), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamSeeked);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  ASSERT_EQ(stream->EndOfStream(), S_OK);
  EXPECT_EQ(NextEvent(stream.Get()).type, MEEndOfStream);
}

TEST_F(StreamTest, ASparseStreamAnnouncesAGapWithATickAndTheSampleAfterItIsNoDiscontinuity) {
  auto timed = [](LONGLONG time, LONGLONG duration, bool discontinuity) {
    ComPtr<IMFSample> sample = MakeSample(time);
    sample->SetSampleDuration(duration);
    if (discontinuity) sample->SetUINT32(MFSampleExtension_Discontinuity, TRUE);
    return sample;
  };
  for (BOOL sparse : {TRUE, FALSE}) {
    SCOPED_TRACE(sparse);
    stream->SetSparse(sparse);
    PROPVARIANT at = I8(20000000);
    ASSERT_EQ(stream->Activate(TRUE), S_OK);
    ASSERT_EQ(stream->Start(at, TRUE), S_OK);
    EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamSeeked);
    // 5 s after the start; then 0.5 s after the first one's end: a gap, then none.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    ASSERT_EQ(stream->DeliverSample(timed(70000000, 10000000, true).Get()), S_OK);
    ASSERT_EQ(stream->DeliverSample(timed(85000000, 10000000, false).Get()), S_OK);
    if (sparse) {
      Event tick = NextEvent(stream.Get());
      EXPECT_EQ(tick.type, MEStreamTick);
      EXPECT_EQ(tick.I8(), 20000000);
    }
    Event first = NextEvent(stream.Get());
    ASSERT_EQ(first.type, MEMediaSample);
    EXPECT_EQ(MFGetAttributeUINT32(first.Object<IMFSample>(IID_IMFSample).Get(), MFSampleExtension_Discontinuity, 0),
              sparse ? 0u : 1u);
    EXPECT_EQ(NextEvent(stream.Get()).type, MEMediaSample);
    EXPECT_EQ(NextEvent(stream.Get(), std::chrono::milliseconds(100)).type, MEUnknown);
    ASSERT_EQ(stream->Stop(), S_OK);
    EXPECT_EQ(NextEvent(stream.Get()).type, MEStreamStopped);
  }
}

// A sample of `bytes` bytes at `time`.
ComPtr<IMFSample> MakeSampleOfSize(LONGLONG time, DWORD bytes) {
  ComPtr<IMFSample> sample = MakeSample(time);
  ComPtr<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateMemoryBuffer(bytes, &buffer), S_OK);
  buffer->SetCurrentLength(bytes);
  sample->AddBuffer(buffer.Get());
  return sample;
}

// Sends `count` samples, each as the answer to a request: what deepens the queue after a start.
// A sample delivered to a waiting request goes out from a work item: each is waited for.
void SendAnswered(MKVStream* stream, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    stream->DeliverSample(MakeSample(i).Get());
    ASSERT_EQ(WaitFor(stream, MEMediaSample).type, MEMediaSample);
  }
}

TEST_F(StreamTest, NeedsMoreSamplesWhileActiveNotEndedAndTheQueueHasRoom) {
  EXPECT_FALSE(stream->NeedsMoreSamples());  // stopped, inactive
  StartStream();
  // Right after a start only what is asked for: a seek's first samples need no queue filled.
  EXPECT_FALSE(stream->NeedsMoreSamples());
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_TRUE(stream->NeedsMoreSamples());
  EXPECT_TRUE(stream->WantsRefill());
  stream->DeliverSample(MakeSample(0).Get());
  EXPECT_FALSE(stream->NeedsMoreSamples());
  ASSERT_EQ(WaitFor(stream.Get(), MEMediaSample).type, MEMediaSample);
  // The queue deepens as samples go out: half of those sent, up to kMaxQueuedSamples.
  SendAnswered(stream.Get(), 3);
  stream->DeliverSample(MakeSample(1).Get());
  EXPECT_TRUE(stream->NeedsMoreSamples());
  stream->DeliverSample(MakeSample(2).Get());
  EXPECT_FALSE(stream->NeedsMoreSamples());  // 4 sent, 2 ahead
  SendAnswered(stream.Get(), 2 * MKVStream::kMaxQueuedSamples);
  // By count: full at kMaxQueuedSamples; a refill is wanted again from half way down.
  for (DWORD i = 2; i + 1 < MKVStream::kMaxQueuedSamples; ++i) stream->DeliverSample(MakeSample(i).Get());
  EXPECT_TRUE(stream->NeedsMoreSamples());
  EXPECT_FALSE(stream->WantsRefill());
  stream->DeliverSample(MakeSample(99).Get());
  EXPECT_FALSE(stream->NeedsMoreSamples());
  for (DWORD i = 0; i < MKVStream::kMaxQueuedSamples / 2 - 1; ++i) ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_FALSE(stream->WantsRefill());
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_TRUE(stream->WantsRefill());
  stream->Pause();
  stream->Activate(FALSE);  // drops the samples
  EXPECT_FALSE(stream->NeedsMoreSamples());
  stream->Activate(TRUE);
  EXPECT_TRUE(stream->NeedsMoreSamples());  // paused counts
  // By bytes: one sample always fits, the limit counts what is held.
  stream->SetQueueByteLimit(1000);
  stream->DeliverSample(MakeSampleOfSize(1, 600).Get());
  EXPECT_TRUE(stream->NeedsMoreSamples());
  EXPECT_FALSE(stream->WantsRefill());  // above half the bytes
  stream->DeliverSample(MakeSampleOfSize(2, 5000).Get());
  EXPECT_FALSE(stream->NeedsMoreSamples());
  stream->EndOfStream();
  EXPECT_FALSE(stream->NeedsMoreSamples());
}

// A sparse stream (subtitles) takes only what is asked for, however many samples went out.
TEST_F(StreamTest, ASparseStreamHoldsNothingAhead) {
  stream->SetSparse(TRUE);
  StartStream();
  SendAnswered(stream.Get(), 2 * MKVStream::kMaxQueuedSamples);
  EXPECT_FALSE(stream->NeedsMoreSamples());
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_TRUE(stream->NeedsMoreSamples());
  EXPECT_TRUE(stream->WantsRefill());
  stream->DeliverSample(MakeSample(1).Get());
  EXPECT_FALSE(stream->NeedsMoreSamples());
}

TEST_F(StreamTest, EveryCallAfterShutdownFails) {
  StartStream();
  ASSERT_EQ(stream->Shutdown(), S_OK);
  ComPtr<IMFMediaEvent> event;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFStreamDescriptor> sd;
  EXPECT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->QueueEvent(MEUnknown, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->GetMediaSource(&source), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->GetStreamDescriptor(&sd), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->Pause(), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->Shutdown(), MF_E_SHUTDOWN);
  // The pointer is checked before the state, so a null gives E_POINTER even on a stream that was
  // shut down.
  EXPECT_EQ(stream->GetMediaSource(nullptr), E_POINTER);
}

// The ring under the stream's queue: samples leave in the order they came, with their lengths,
// whether it grows while empty, while its slots wrap round, or after being cleared.
TEST(SampleQueueTest, KeepsTheOrderAndTheBytesAcrossGrowthAndWrapping) {
  struct Step {
    int push;
    int pop;
  };
  // 16 slots at first: the second table wraps the slots round before the ring grows.
  const std::vector<std::vector<Step>> plans = {
      {{40, 40}},
      {{12, 10}, {12, 0}, {20, 34}},
      {{15, 15}, {15, 5}, {30, 40}},
      {{3, 1}, {1, 3}, {100, 60}, {5, 45}},
  };
  for (size_t p = 0; p < plans.size(); ++p) {
    SCOPED_TRACE(p);
    SampleQueue queue;
    LONGLONG pushed = 0, popped = 0;
    ULONGLONG bytes = 0;
    for (const Step& step : plans[p]) {
      for (int i = 0; i < step.push; ++i, ++pushed) {
        ASSERT_EQ(queue.Push(MakeSample(pushed).Get(), static_cast<ULONGLONG>(pushed + 1)), S_OK);
        bytes += static_cast<ULONGLONG>(pushed + 1);
      }
      for (int i = 0; i < step.pop; ++i, ++popped) {
        ComPtr<IMFSample> sample;
        ASSERT_EQ(queue.Pop(&sample), S_OK);
        LONGLONG time = -1;
        sample->GetSampleTime(&time);
        EXPECT_EQ(time, popped);
        bytes -= static_cast<ULONGLONG>(popped + 1);
      }
      EXPECT_EQ(queue.Count(), static_cast<DWORD>(pushed - popped));
      EXPECT_EQ(queue.Bytes(), bytes);
    }
    ComPtr<IMFSample> none;
    EXPECT_EQ(queue.Pop(&none), E_FAIL);
    EXPECT_EQ(queue.Push(MakeSample(7).Get(), 5), S_OK);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Bytes(), 0u);
    EXPECT_EQ(queue.Push(MakeSample(8).Get(), 5), S_OK);
    EXPECT_EQ(queue.Pop(&none), S_OK);
  }
}

}  // namespace
}  // namespace source_test
