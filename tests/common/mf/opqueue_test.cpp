// The operation queue: empty work items, refusal by ValidateOperation, one work item per queued
// operation, strict order and one-at-a-time dispatch with operations queued from several
// threads, and the release of queued operations when the owner goes.
#include <gtest/gtest.h>

#include <thread>

#include "common/mf/queue_owner.h"
#include "support/mf_helpers.h"

namespace {

using namespace opqueue_test;
using mf_test::MfTest;

class OpQueueTest : public MfTest {};

TEST_F(OpQueueTest, AWorkItemThatFindsTheListEmptyDoesNothing) {
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Inline);
  EXPECT_EQ(owner->ProcessQueueAsync(nullptr), S_OK);
  EXPECT_EQ(owner->ProcessQueue(), S_OK) << "nothing waiting: nothing scheduled";
  Sleep(20);
  EXPECT_EQ(owner->Validations(), 0);
  EXPECT_EQ(owner->DispatchedCount(), 0u);
}

TEST_F(OpQueueTest, ThreeOperationsQueuedBackToBackEachScheduleTheirOwnWorkItem) {
  // The owner never calls ProcessQueue, so only the work items of QueueOperation can run them.
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::InlineNoProcess);
  for (LONGLONG i = 0; i < 3; ++i) ASSERT_EQ(owner->QueueOperation(CountedOp::Create(i).Get()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return owner->DispatchedCount() == 3; }));
  EXPECT_EQ(owner->Dispatched(), (std::vector<LONGLONG>{0, 1, 2}));
  EXPECT_EQ(owner->Overlaps(), 0);
  EXPECT_EQ(owner->Queued(), 0u);
}

TEST_F(OpQueueTest, ARefusedOperationStaysFirstUntilTheOwnerProcessesTheQueue) {
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Inline);
  owner->RefuseAll(true);
  ASSERT_EQ(owner->QueueOperation(CountedOp::Create(1).Get()), S_OK);
  ASSERT_EQ(owner->QueueOperation(CountedOp::Create(2).Get()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return owner->Validations() >= 2; })) << "both work items ran";
  Sleep(20);
  EXPECT_EQ(owner->Validations(), 2) << "a refusal schedules nothing more";
  EXPECT_EQ(owner->DispatchedCount(), 0u);
  EXPECT_EQ(owner->Queued(), 2u);

  owner->RefuseAll(false);
  ASSERT_EQ(owner->ProcessQueue(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return owner->DispatchedCount() == 2; }));
  EXPECT_EQ(owner->Dispatched(), (std::vector<LONGLONG>{1, 2})) << "the refused one still runs first";
}

TEST_F(OpQueueTest, OperationsFromSeveralThreadsRunOneAtATimeInQueueOrder) {
  // Each operation stays in progress until another thread completes it, as a slow owner would.
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Later);
  constexpr int kThreads = 4, kPerThread = 50;
  const ConcurrentRun run = QueueFromThreadsWhileCompleting(owner.Get(), kThreads, kPerThread, 1000);
  ASSERT_TRUE(run.allDispatched) << owner->DispatchedCount() << " dispatched";
  EXPECT_EQ(owner->Dispatched(), run.queuedOrder);
  EXPECT_EQ(owner->Overlaps(), 0);
}

TEST_F(OpQueueTest, SchedulingFailureLeavesTheOperationQueued) {
  ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Inline);
  ASSERT_EQ(MFShutdown(), S_OK);
  EXPECT_EQ(owner->QueueOperation(CountedOp::Create(5).Get()), MF_E_SHUTDOWN);
  EXPECT_EQ(owner->Queued(), 1u);
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  ASSERT_EQ(owner->ProcessQueue(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return owner->DispatchedCount() == 1; }));
  EXPECT_EQ(owner->Dispatched(), std::vector<LONGLONG>{5});
}

TEST_F(OpQueueTest, DestroyingTheOwnerReleasesEachQueuedOperationOnce) {
  LONG modulesBefore = MediaFoundationSamples::BaseObject::ModuleCount();
  int destroyedBefore = CountedOp::s_destroyed.load();
  {
    ComPtr<QueueOwner> owner = QueueOwner::Create(Completion::Inline);
    EXPECT_EQ(MediaFoundationSamples::BaseObject::ModuleCount(), modulesBefore + 1);
    owner->RefuseAll(true);
    for (LONGLONG i = 0; i < 3; ++i) ASSERT_EQ(owner->QueueOperation(CountedOp::Create(i).Get()), S_OK);
    EXPECT_EQ(CountedOp::s_destroyed.load(), destroyedBefore) << "the list owns them now";
    // The work items hold the owner (through its callback) until they have run.
    ASSERT_TRUE(WaitUntil([&] { return owner->Validations() >= 3; }));
    ASSERT_TRUE(WaitUntil([&] { return mf_test::RefCountOf(owner.Get()) == 1; }));
  }
  EXPECT_EQ(CountedOp::s_destroyed.load(), destroyedBefore + 3);
  EXPECT_EQ(MediaFoundationSamples::BaseObject::ModuleCount(), modulesBefore);
}

}  // namespace
