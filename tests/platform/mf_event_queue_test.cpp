// Event queues and media events: call order, blocking and non-blocking GetEvent, the rules of
// BeginGetEvent/EndGetEvent, and shutdown. Built natively and for Windows (run under Wine).
#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// Gives each test a fresh event queue. The queue is created after the base class is set up and
// released before it is torn down.
class EventQueueTest : public MfTest {
 protected:
  void SetUp() override {
    MfTest::SetUp();
    ASSERT_EQ(MFCreateEventQueue(&m_queue), S_OK);
  }
  void TearDown() override {
    // The check covers a failed SetUp and the test that releases the queue itself. Tests that have
    // already shut the queue down are fine too, since a second Shutdown succeeds.
    if (m_queue) m_queue->Shutdown();
    m_queue.Reset();
    MfTest::TearDown();
  }
  // Returns the result instead of checking it, so that the shutdown test can expect a failure. A
  // VT_I8 value owns no memory, so the variant needs no clearing.
  HRESULT QueueI8(MediaEventType type, HRESULT status, LONGLONG value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I8;
    v.hVal.QuadPart = value;
    return m_queue->QueueEventParamVar(type, GUID_NULL, status, &v);
  }
  ComPtr<IMFMediaEventQueue> m_queue;
};

MediaEventType TypeOf(IMFMediaEvent* event) {
  MediaEventType type = MEUnknown;
  EXPECT_EQ(event->GetType(&type), S_OK);
  return type;
}

TEST_F(EventQueueTest, EventsLeaveInCallOrderWithTheirStatusAndValue) {
  ASSERT_EQ(QueueI8(MESourceStarted, S_OK, 1234), S_OK);
  // The failure code describes the event and is carried to the reader; the call that queues it
  // still returns S_OK.
  ASSERT_EQ(m_queue->QueueEventParamVar(MEError, GUID_NULL, E_FAIL, nullptr), S_OK) << "a null value is allowed";
  ComPtr<Token> token = Token::Create();
  ASSERT_EQ(m_queue->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, token.Get()), S_OK);
  ComPtr<IMFMediaEvent> prepared;
  ASSERT_EQ(MFCreateMediaEvent(MEEndOfPresentation, GUID_NULL, S_OK, nullptr, &prepared), S_OK);
  // A media event is an attribute store as well, so extra data can be attached before it is
  // queued.
  ASSERT_EQ(prepared->SetUINT64(MF_EVENT_SOURCE_ACTUAL_START, 77), S_OK);
  ASSERT_EQ(m_queue->QueueEvent(prepared.Get()), S_OK);

  ComPtr<IMFMediaEvent> event;
  ASSERT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), S_OK);
  EXPECT_EQ(TypeOf(event.Get()), static_cast<MediaEventType>(MESourceStarted));
  PROPVARIANT value;
  PropVariantInit(&value);
  ASSERT_EQ(event->GetValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_I8);
  EXPECT_EQ(value.hVal.QuadPart, 1234);
  GUID extended;
  ASSERT_EQ(event->GetExtendedType(&extended), S_OK);
  EXPECT_TRUE(extended == GUID_NULL);

  ASSERT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), S_OK);
  EXPECT_EQ(TypeOf(event.Get()), static_cast<MediaEventType>(MEError));
  HRESULT status = S_OK;
  ASSERT_EQ(event->GetStatus(&status), S_OK);
  EXPECT_EQ(status, E_FAIL);
  // The variant still holds the VT_I8 of the first event, so VT_EMPTY shows that GetValue wrote to
  // it. Nothing had to be cleared in between, as an integer owns nothing.
  ASSERT_EQ(event->GetValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);

  ASSERT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), S_OK);
  EXPECT_EQ(TypeOf(event.Get()), static_cast<MediaEventType>(MENewStream));
  ASSERT_EQ(event->GetValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_UNKNOWN);
  EXPECT_EQ(value.punkVal, static_cast<IUnknown*>(token.Get()));
  // GetValue put a reference to the token in the variant. Clearing the variant gives it back.
  PropVariantClear(&value);

  ASSERT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), S_OK);
  EXPECT_EQ(event.Get(), prepared.Get()) << "a prepared event is queued as it is";
  UINT64 start = 0;
  EXPECT_EQ(event->GetUINT64(MF_EVENT_SOURCE_ACTUAL_START, &start), S_OK);
  EXPECT_EQ(start, 77u);

  // Four events went in and four came out. With the no-wait flag an empty queue answers at once
  // instead of blocking.
  EXPECT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_NO_EVENTS_AVAILABLE);
}

TEST_F(EventQueueTest, BlockingGetEventWaitsForAnEventAndWakesOnShutdown) {
  HRESULT got = E_FAIL;
  MediaEventType type = MEUnknown;
  // The threads write got and type without a lock. That is sound because the test reads them only
  // after join.
  std::thread reader([&] {
    ComPtr<IMFMediaEvent> event;
    got = m_queue->GetEvent(0, &event);
    if (event) event->GetType(&type);
  });
  // Gives the reader time to block first. A slower reader would find the event already queued and
  // get the same result, so the pause affects what is exercised, not whether the test passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(QueueI8(MEStreamTick, S_OK, 0), S_OK);
  reader.join();
  EXPECT_EQ(got, S_OK);
  EXPECT_EQ(type, static_cast<MediaEventType>(MEStreamTick));

  // got still holds S_OK from the first thread, so the final check can pass only if Shutdown makes
  // this second call return.
  std::thread blocked([&] {
    ComPtr<IMFMediaEvent> event;
    got = m_queue->GetEvent(0, &event);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(m_queue->Shutdown(), S_OK);
  blocked.join();
  EXPECT_EQ(got, MF_E_SHUTDOWN);
}

TEST_F(EventQueueTest, OneSubscriberAtATime) {
  auto callback = RecordingCallback::Create();
  auto other = RecordingCallback::Create();
  ComPtr<Token> state = Token::Create(), otherState = Token::Create();
  EXPECT_EQ(m_queue->BeginGetEvent(nullptr, nullptr), E_INVALIDARG);
  ASSERT_EQ(m_queue->BeginGetEvent(callback.Get(), state.Get()), S_OK);
  // A pending request is known by its callback and its state together. Repeating both is harmless
  // and gives a success code, another state with the same callback is an error, and another
  // callback counts as a second subscriber.
  EXPECT_EQ(m_queue->BeginGetEvent(callback.Get(), state.Get()), MF_S_MULTIPLE_BEGIN);
  EXPECT_EQ(m_queue->BeginGetEvent(callback.Get(), otherState.Get()), MF_E_MULTIPLE_BEGIN);
  EXPECT_EQ(m_queue->BeginGetEvent(other.Get(), state.Get()), MF_E_MULTIPLE_SUBSCRIBERS);
  ComPtr<IMFMediaEvent> event;
  // The synchronous call is shut out as well while a request is pending; it does not simply report
  // an empty queue.
  EXPECT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_MULTIPLE_SUBSCRIBERS);
  EXPECT_EQ(callback->Count(), 0u) << "nothing to deliver yet";
}

TEST_F(EventQueueTest, AnEventForAPendingRequestIsDeliveredAsynchronously) {
  ComPtr<IMFMediaEvent> delivered;
  HRESULT endResult = E_FAIL;
  // The callback has to call EndGetEvent to collect the event, and doing so also ends the request
  // and frees the queue for the next one.
  auto callback = RecordingCallback::Create([&](IMFAsyncResult* result) {
    endResult = m_queue->EndGetEvent(result, &delivered);
  });
  ComPtr<Token> state = Token::Create();
  ASSERT_EQ(m_queue->BeginGetEvent(callback.Get(), state.Get()), S_OK);
  ASSERT_EQ(QueueI8(MESourceSeeked, S_OK, 5), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_NE(callback->Call(0).thread, std::this_thread::get_id());
  EXPECT_EQ(callback->Call(0).state, static_cast<IUnknown*>(state.Get()));
  EXPECT_EQ(endResult, S_OK);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(TypeOf(delivered.Get()), static_cast<MediaEventType>(MESourceSeeked));

  // The request is over: GetEvent works again, and a result the queue did not hand out is refused.
  ComPtr<IMFMediaEvent> event;
  // A request still open would give MF_E_MULTIPLE_SUBSCRIBERS here, so this code shows both that
  // the request has ended and that its event was consumed.
  EXPECT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_NO_EVENTS_AVAILABLE);
  // This event stays in the queue: the refused EndGetEvent below does not take it, and it is what
  // answers the last BeginGetEvent.
  ASSERT_EQ(QueueI8(MESourceSeeked, S_OK, 6), S_OK);
  ComPtr<IMFAsyncResult> foreign;
  // Made with the same callback as the real request, so a match on the callback alone is not
  // enough for the queue to accept it.
  ASSERT_EQ(MFCreateAsyncResult(nullptr, callback.Get(), nullptr, &foreign), S_OK);
  EXPECT_EQ(m_queue->EndGetEvent(foreign.Get(), &event), E_FAIL);

  // With an event already waiting, a new request is answered at once (still asynchronously).
  ASSERT_EQ(m_queue->BeginGetEvent(callback.Get(), nullptr), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));
  EXPECT_EQ(endResult, S_OK);
}

TEST_F(EventQueueTest, AfterShutdownEveryCallFails) {
  // Left unread on purpose: after Shutdown, GetEvent must report MF_E_SHUTDOWN and not hand out
  // this event.
  ASSERT_EQ(QueueI8(MESourceStarted, S_OK, 0), S_OK);
  ASSERT_EQ(m_queue->Shutdown(), S_OK);
  auto callback = RecordingCallback::Create();
  ComPtr<IMFMediaEvent> event, prepared;
  ASSERT_EQ(MFCreateMediaEvent(MEError, GUID_NULL, S_OK, nullptr, &prepared), S_OK);
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, callback.Get(), nullptr, &result), S_OK);
  EXPECT_EQ(m_queue->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_SHUTDOWN);
  // Without the no-wait flag this call would block for good if shutdown were not checked before
  // waiting.
  EXPECT_EQ(m_queue->GetEvent(0, &event), MF_E_SHUTDOWN);
  EXPECT_EQ(m_queue->BeginGetEvent(callback.Get(), nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(m_queue->BeginGetEvent(nullptr, nullptr), E_INVALIDARG) << "arguments are checked first";
  // The queue did not hand out this result either, which gives E_FAIL on a running queue. Shutdown
  // takes precedence over that check.
  EXPECT_EQ(m_queue->EndGetEvent(result.Get(), &event), MF_E_SHUTDOWN);
  EXPECT_EQ(m_queue->QueueEvent(prepared.Get()), MF_E_SHUTDOWN);
  EXPECT_EQ(QueueI8(MESourceStarted, S_OK, 0), MF_E_SHUTDOWN);
  EXPECT_EQ(m_queue->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(m_queue->Shutdown(), S_OK) << "a second shutdown succeeds";
}

// Whether a request still pending at shutdown is called is not documented; either way nothing
// is delivered to it and the references it holds are given back.
TEST_F(EventQueueTest, APendingRequestAtShutdownIsSafe) {
  // Starts as S_OK, so the failure expected below can only have come from EndGetEvent.
  HRESULT endResult = S_OK;
  ComPtr<IMFMediaEvent> delivered;
  auto callback = RecordingCallback::Create([&](IMFAsyncResult* result) {
    endResult = m_queue->EndGetEvent(result, &delivered);
  });
  ComPtr<Token> state = Token::Create();
  ASSERT_EQ(m_queue->BeginGetEvent(callback.Get(), state.Get()), S_OK);
  ASSERT_EQ(m_queue->Shutdown(), S_OK);
  // Both outcomes are accepted: if no call arrives within 500 ms, the test goes on to the
  // references.
  if (callback->WaitFor(1, std::chrono::milliseconds(500))) {
    EXPECT_EQ(endResult, MF_E_SHUTDOWN);
    EXPECT_FALSE(delivered);
  }
  // The queue may hold the state through the pending request, so it is released before the count
  // is checked. TearDown copes with the empty pointer.
  m_queue.Reset();
  // The last references may be dropped on another thread, so the count is polled for up to 100 x
  // 10 ms, about one second, until only the test's own reference is left.
  for (int i = 0; i < 100 && state->RefCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state->RefCount(), 1);
}

}  // namespace
