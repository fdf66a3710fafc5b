// A small owner of an OpQueue<SourceOp> for the queue's tests, shaped like the media source:
// a re-entrant owner lock, ValidateOperation refusing while an operation is in progress, and
// CompleteOperation releasing it and calling ProcessQueue. It records what it dispatches.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/mf/baseobject.h"
#include "common/mf/opqueue.h"
#include "common/mf/sourceop.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace opqueue_test {

using platform::ComPtr;

// An operation that counts its destructions and carries a sequence number.
class CountedOp : public SourceOp {
 public:
  static std::atomic<int> s_destroyed;

  static ComPtr<SourceOp> Create(LONGLONG sequence, Operation op = OP_REQUEST_DATA) {
    ComPtr<SourceOp> result;
    result.Attach(new CountedOp(op));
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I8;
    value.hVal.QuadPart = sequence;
    result->SetData(value);
    return result;
  }
  static LONGLONG SequenceOf(SourceOp* op) { return op->Data().hVal.QuadPart; }

 private:
  explicit CountedOp(Operation op) : SourceOp(op) {}
  ~CountedOp() override { ++s_destroyed; }
};
inline std::atomic<int> CountedOp::s_destroyed{0};

enum class Completion {
  Inline,             // finished inside DispatchOperation, then ProcessQueue (the media source's way)
  InlineNoProcess,    // finished inside DispatchOperation, without calling ProcessQueue
  Later,              // left in progress until CompleteCurrent is called from another thread
};

class QueueOwner : public MediaFoundationSamples::BaseObject, public OpQueue<SourceOp> {
 public:
  static ComPtr<QueueOwner> Create(Completion completion) {
    ComPtr<QueueOwner> owner;
    owner.Attach(new QueueOwner(completion));
    return owner;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }

  using OpQueue::ProcessQueue;
  using OpQueue::ProcessQueueAsync;

  void RefuseAll(bool refuse) { m_refuseAll = refuse; }
  int Validations() const { return m_validations.load(); }
  int Overlaps() const { return m_overlaps.load(); }
  DWORD Queued() {
    MediaFoundationSamples::AutoLock lock(m_queueLock);
    return m_opList.GetCount();
  }
  std::vector<LONGLONG> Dispatched() {
    MediaFoundationSamples::AutoLock lock(m_lock);
    return m_dispatched;
  }
  size_t DispatchedCount() {
    MediaFoundationSamples::AutoLock lock(m_lock);
    return m_dispatched.size();
  }
  // Finishes the operation in progress, if any (Completion::Later); true if there was one.
  bool CompleteCurrent() {
    MediaFoundationSamples::AutoLock lock(m_lock);
    if (!m_pCurrentOp) return false;
    CompleteOperation(m_pCurrentOp, true);
    return true;
  }

 protected:
  HRESULT ValidateOperation(SourceOp*) override {
    ++m_validations;
    if (m_refuseAll) return MF_E_NOTACCEPTING;
    return m_pCurrentOp ? MF_E_NOTACCEPTING : S_OK;
  }

  HRESULT DispatchOperation(SourceOp* pOp) override {
    MediaFoundationSamples::AutoLock lock(m_lock);  // re-entered, as the media source does
    if (m_inDispatch.exchange(true) || m_pCurrentOp) ++m_overlaps;
    m_dispatched.push_back(CountedOp::SequenceOf(pOp));
    m_pCurrentOp = pOp;
    pOp->AddRef();
    // A little work inside the lock, so that overlapping work items would be caught.
    for (int i = 0; i < 100; ++i) m_spin.fetch_add(1, std::memory_order_relaxed);
    m_inDispatch = false;
    if (m_completion == Completion::Inline) CompleteOperation(pOp, true);
    if (m_completion == Completion::InlineNoProcess) CompleteOperation(pOp, false);
    return S_OK;
  }

 private:
  explicit QueueOwner(Completion completion) : OpQueue(m_lock), m_completion(completion) {
    InitializeCriticalSection(&m_lock);
  }
  ~QueueOwner() override {
    if (m_pCurrentOp) m_pCurrentOp->Release();
    DeleteCriticalSection(&m_lock);
  }

  void CompleteOperation(SourceOp* pOp, bool processQueue) {
    if (pOp != m_pCurrentOp) ++m_overlaps;
    m_pCurrentOp->Release();
    m_pCurrentOp = nullptr;
    if (processQueue) ProcessQueue();
  }

  LONG m_cRef = 1;
  CRITICAL_SECTION m_lock;
  const Completion m_completion;
  SourceOp* m_pCurrentOp = nullptr;  // guarded by m_lock
  std::vector<LONGLONG> m_dispatched;
  std::atomic<bool> m_refuseAll{false};
  std::atomic<bool> m_inDispatch{false};
  std::atomic<int> m_validations{0};
  std::atomic<int> m_overlaps{0};
  std::atomic<int> m_spin{0};
};

// Waits for a condition, polling; false when the time runs out.
template <class Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000) {
  for (int waited = 0; !condition(); waited += 2) {
    if (waited >= timeoutMs) return false;
    Sleep(2);
  }
  return true;
}

// `threads` producers queue `perThread` operations each (operation i of producer t numbered
// t * stride + i) while another thread completes every operation in progress, as a slow owner
// would. Returns the numbers in the order they were queued, and whether all were dispatched
// within `timeoutMs`.
struct ConcurrentRun {
  std::vector<LONGLONG> queuedOrder;
  bool allDispatched = false;
};
inline ConcurrentRun QueueFromThreadsWhileCompleting(QueueOwner* owner, int threads, int perThread, LONGLONG stride,
                                                     int timeoutMs = 20000) {
  ConcurrentRun run;
  std::mutex orderLock;
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const LONGLONG sequence = t * stride + i;
        std::lock_guard guard(orderLock);  // so that the order of the list is known
        ASSERT_EQ(owner->QueueOperation(CountedOp::Create(sequence).Get()), S_OK);
        run.queuedOrder.push_back(sequence);
      }
    });
  std::atomic<bool> done{false};
  std::thread completer([&] {
    while (!done)
      if (!owner->CompleteCurrent()) Sleep(0);
  });
  for (auto& p : producers) p.join();
  run.allDispatched = WaitUntil([&] { return owner->DispatchedCount() == static_cast<size_t>(threads) * perThread; }, timeoutMs);
  done = true;
  completer.join();
  return run;
}

}  // namespace opqueue_test
