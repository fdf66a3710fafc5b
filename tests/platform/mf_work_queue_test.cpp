// Work items and asynchronous results: MFPutWorkItem, MFCreateAsyncResult and MFInvokeCallback
// run the callback later, once per call, on a work-queue thread. Built natively and for Windows
// (run under Wine).
#include <atomic>

#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// Queues callbacks and compares what RecordingCallback stored for each call with what was passed
// in. As the callback runs on another thread, a test queues, waits until the expected number of
// calls is recorded, and only then reads them. The first test stays outside the WorkQueueTest
// fixture and calls MFStartup and MFShutdown itself, because it checks the refusals on either side
// of them.
TEST(WorkQueue, RefusedOutsideStartup) {
  auto callback = RecordingCallback::Create();
  // This expects no startup to be in effect in the process, so a test that ran earlier and left
  // the platform started would make it fail.
  EXPECT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), nullptr), MF_E_SHUTDOWN);
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  ASSERT_EQ(MFShutdown(), S_OK);
  EXPECT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(callback->Count(), 0u);
}

class WorkQueueTest : public MfTest {};

TEST_F(WorkQueueTest, EachWorkItemRunsOnceOnAnotherThreadWithItsState) {
  auto callback = RecordingCallback::Create();
  ComPtr<Token> state = Token::Create();
  constexpr int kItems = 20;
  // Odd items carry the state and even ones carry null, so 10 of the 20 calls should arrive with
  // it.
  for (int i = 0; i < kItems; ++i)
    ASSERT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), i % 2 ? state.Get() : nullptr), S_OK);
  ASSERT_TRUE(callback->WaitFor(kItems));
  // WaitFor is satisfied by the 20th call. The pause gives a surplus call time to arrive, so that
  // the exact count below can catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(callback->Count(), static_cast<size_t>(kItems)) << "once per call";
  // States are counted rather than matched to the index, since items on several threads need not
  // be recorded in the order they were queued.
  int withState = 0;
  for (int i = 0; i < kItems; ++i) {
    Invocation call = callback->Call(i);
    EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.status, S_OK);
    if (call.state) {
      EXPECT_EQ(call.state, static_cast<IUnknown*>(state.Get()));
      ++withState;
    }
  }
  EXPECT_EQ(withState, kItems / 2);
}

// Current Windows runs the standard queue on several threads, so two work items may run at once.
// Wine runs it on one thread; there the items simply run one after the other.
TEST_F(WorkQueueTest, StandardQueueRunsItemsConcurrently) {
  std::atomic<int> running{0};
  std::atomic<int> sawBoth{0};
  auto callback = RecordingCallback::Create([&](IMFAsyncResult*) {
    // The count is never lowered. With two threads, each callback waits up to 200 * 5 ms, about a
    // second, until it sees 2, and both add to sawBoth. With one thread, the first gives up at 1
    // and the second finds 2 at once, so sawBoth ends at 1.
    ++running;
    for (int i = 0; i < 200 && running.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (running.load() >= 2) ++sawBoth;
  });
  ASSERT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), nullptr), S_OK);
  ASSERT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, callback.Get(), nullptr), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));
  if (RunningOnWine())
    EXPECT_GE(sawBoth.load(), 1) << "the second item ran, after the first";
  else
    EXPECT_EQ(sawBoth.load(), 2) << "both items were running at the same time";
}

// Items put by a running item, while another thread may be watching the queue for work, still
// run at once on threads of their own: here the two put last wait for each other, and the one
// that put them waits for both. (Wine runs the standard queue on one thread: there they run one
// after the other, once the first has given up waiting.)
TEST_F(WorkQueueTest, ItemsPutFromAnItemRunConcurrently) {
  const int rounds = RunningOnWine() ? 1 : 20;
  std::atomic<int> started{0};
  std::atomic<int> sawBoth{0};
  auto waiter = RecordingCallback::Create([&](IMFAsyncResult*) {
    ++started;
    for (int i = 0; i < 200 && started.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (started.load() >= 2) ++sawBoth;
  });
  for (int round = 0; round < rounds; ++round) {
    started = 0;
    sawBoth = 0;
    auto putter = RecordingCallback::Create([&](IMFAsyncResult*) {
      EXPECT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, waiter.Get(), nullptr), S_OK);
      EXPECT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, waiter.Get(), nullptr), S_OK);
      for (int i = 0; i < 200 && started.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_EQ(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, putter.Get(), nullptr), S_OK);
    ASSERT_TRUE(putter->WaitFor(1));
    ASSERT_TRUE(waiter->WaitFor(2 * (round + 1)));
    if (RunningOnWine())
      EXPECT_GE(sawBoth.load(), 1) << "the second ran, after the first";
    else
      EXPECT_EQ(sawBoth.load(), 2) << "both were running at the same time, round " << round;
    // Sometimes with a thread watching the queue, sometimes with all of them asleep.
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(WorkQueueTest, InvokeCallbackDeliversTheResultOnAWorkQueueThread) {
  auto callback = RecordingCallback::Create();
  ComPtr<Token> object = Token::Create(), state = Token::Create();
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(MFCreateAsyncResult(object.Get(), callback.Get(), state.Get(), &result), S_OK);
  // A failure status is set so that the E_ABORT recorded later can only have come from this
  // result, not from a default of S_OK.
  ASSERT_EQ(result->SetStatus(E_ABORT), S_OK);
  {
    ComPtr<IUnknown> gotState, gotObject;
    ASSERT_EQ(result->GetState(&gotState), S_OK);
    EXPECT_EQ(gotState.Get(), static_cast<IUnknown*>(state.Get()));
    ASSERT_EQ(result->GetObject(&gotObject), S_OK);
    EXPECT_EQ(gotObject.Get(), static_cast<IUnknown*>(object.Get()));
  }
  // The return value tells whether the callback was queued, so it is S_OK although the result
  // itself carries E_ABORT.
  EXPECT_EQ(MFInvokeCallback(result.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  Invocation call = callback->Call(0);
  EXPECT_EQ(call.result, result.Get());
  EXPECT_EQ(call.status, E_ABORT);
  EXPECT_EQ(call.object.Get(), static_cast<IUnknown*>(object.Get()));
  EXPECT_NE(call.thread, std::this_thread::get_id());
}

TEST_F(WorkQueueTest, AResultWithoutStateOrObjectSaysSo) {
  auto callback = RecordingCallback::Create();
  ComPtr<IMFAsyncResult> result;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, callback.Get(), nullptr, &result), S_OK);
  ComPtr<IUnknown> out;
  // A missing state or object is reported as E_POINTER, while GetStateNoAddRef has no error code
  // to return and gives null.
  EXPECT_EQ(result->GetState(&out), E_POINTER);
  EXPECT_EQ(result->GetObject(&out), E_POINTER);
  EXPECT_EQ(result->GetStateNoAddRef(), nullptr);
  EXPECT_EQ(result->GetStatus(), S_OK);
}

}  // namespace
