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
  const ConcurrentRun run = QueueFromThreadsWhileCompleting(owner.Get(), kThreads, kPerThread, 1000);
  ASSERT_TRUE(run.allDispatched) << owner->DispatchedCount() << " dispatched";
  EXPECT_EQ(owner->Dispatched(), run.queuedOrder);
  EXPECT_EQ(owner->Overlaps(), 0);
  ASSERT_TRUE(WaitUntil([&] { return mf_test::RefCountOf(owner.Get()) == 1; })) << "surplus work items finish";
}

}  // namespace
