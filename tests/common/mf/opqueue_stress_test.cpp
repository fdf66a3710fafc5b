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
  std::mutex orderLock;
  std::vector<LONGLONG> queuedOrder;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ComPtr<SourceOp> op = CountedOp::Create(t * 100000 + i);
        std::lock_guard guard(orderLock);
        ASSERT_EQ(owner->QueueOperation(op.Get()), S_OK);
        queuedOrder.push_back(t * 100000 + i);
      }
    });
  std::atomic<bool> done{false};
  std::thread completer([&] {
    while (!done)
      if (!owner->CompleteCurrent()) std::this_thread::yield();
  });
  for (auto& p : producers) p.join();
  bool all = WaitUntil([&] { return owner->DispatchedCount() == kThreads * kPerThread; }, 120000);
  done = true;
  completer.join();
  ASSERT_TRUE(all) << owner->DispatchedCount() << " dispatched";
  EXPECT_EQ(owner->Dispatched(), queuedOrder);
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
