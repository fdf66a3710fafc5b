// The operation queue on the platform's own work queue: on Windows (and Wine, whose standard
// queue has one thread) as natively (several threads), operations queued from several threads
// are dispatched once each, in queue order, one at a time.
#include <gtest/gtest.h>

#include <thread>

#include "common/mf/queue_owner.h"
#include "support/mf_helpers.h"

namespace {

using namespace opqueue_test;

class OpQueueOnPlatform : public mf_test::MfTest {};

TEST_F(OpQueueOnPlatform, OperationsRunOnceInOrderOneAtATime) {
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Later);
  constexpr int kThreads = 4, kPerThread = 100;
  std::mutex orderLock;
  std::vector<LONGLONG> queuedOrder;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard guard(orderLock);
        ASSERT_EQ(owner->QueueOperation(CountedOp::Create(t * 1000 + i).Get()), S_OK);
        queuedOrder.push_back(t * 1000 + i);
      }
    });
  std::atomic<bool> done{false};
  std::thread completer([&] {
    while (!done)
      if (!owner->CompleteCurrent()) Sleep(0);
  });
  for (auto& p : producers) p.join();
  bool all = WaitUntil([&] { return owner->DispatchedCount() == kThreads * kPerThread; });
  done = true;
  completer.join();
  ASSERT_TRUE(all) << owner->DispatchedCount() << " dispatched";
  EXPECT_EQ(owner->Dispatched(), queuedOrder);
  EXPECT_EQ(owner->Overlaps(), 0);
  ASSERT_TRUE(WaitUntil([&] { return mf_test::RefCountOf(owner.Get()) == 1; })) << "surplus work items finish";
}

}  // namespace
