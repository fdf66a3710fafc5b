// Thousands of operations queued from several threads at once, with owners that finish their
// operations inline or later from another thread: every operation is dispatched exactly once,
// in queue order, never two at a time. Meant for the TSan preset as much as for the others.
#include <gtest/gtest.h>

#include <thread>

#include "common/mf/queue_owner.h"
#include "support/mf_helpers.h"

namespace {

using namespace opqueue_test;
using mf_test::MfTest;

class OpQueueStress : public MfTest, public ::testing::WithParamInterface<Completion> {};

TEST_P(OpQueueStress, EveryOperationDispatchedOnceInOrder) {
  ComPtr<QueueOwner> owner = QueueOwner::Create(GetParam());
  constexpr int kThreads = 8, kPerThread = 500;
  int destroyedBefore = CountedOp::s_destroyed.load();
  const ConcurrentRun run = QueueFromThreadsWhileCompleting(owner.Get(), kThreads, kPerThread, 100000, 120000);
  ASSERT_TRUE(run.allDispatched) << owner->DispatchedCount() << " dispatched";
  EXPECT_EQ(owner->Dispatched(), run.queuedOrder);
  EXPECT_EQ(owner->Overlaps(), 0);
  EXPECT_EQ(owner->Queued(), 0u);

  // Surplus work items may still hold the owner for a moment; then every operation is gone.
  ASSERT_TRUE(WaitUntil([&] { return mf_test::RefCountOf(owner.Get()) == 1; }));
  owner->CompleteCurrent();
  owner.Reset();
  EXPECT_EQ(CountedOp::s_destroyed.load() - destroyedBefore, kThreads * kPerThread);
}

INSTANTIATE_TEST_SUITE_P(Completions, OpQueueStress, ::testing::Values(Completion::Inline, Completion::Later),
                         [](const ::testing::TestParamInfo<Completion>& info) {
                           return info.param == Completion::Inline ? std::string("Inline") : std::string("Later");
                         });

}  // namespace
