// OpQueue: the operations of an owner (the media source), queued from any thread and carried
// out on the standard work queue strictly one at a time and in the order queued.
//
// Every QueueOperation schedules one work item. A work item takes the owner's lock, then the
// queue's lock (the only order in which both are ever held), asks the owner whether it accepts
// the front operation (ValidateOperation), and if so removes it and dispatches it with the
// owner's lock still held. A refused operation stays first; it is tried again when the owner
// calls ProcessQueue after finishing the operation in progress. A work item goes on with the
// next operations while the owner accepts them; surplus work items find the list empty or the
// owner busy and do nothing.
#pragma once

#include "common/mf/asynccb.h"
#include "common/mf/autolock.h"
#include "common/mf/linklist.h"
#include "platform/win32.h"

template <class OP_TYPE>
class OpQueue : public IUnknown {
 public:
  using OpList = MediaFoundationSamples::ComPtrList<OP_TYPE, 0>;

  // Appends the operation (the list takes its own reference) and schedules a work item for it.
  // Takes only the queue's lock, so callers may hold the owner's. A failure to schedule is
  // returned, but the operation stays queued and runs with a later work item.
  HRESULT QueueOperation(OP_TYPE* pOp) {
    MediaFoundationSamples::AutoLock lock(m_queueLock);
    HRESULT hr = m_opList.InsertBack(pOp);
    if (FAILED(hr)) return hr;
    return ProcessQueue();  // re-enters m_queueLock
  }

 protected:
  // The owner supplies its lock, which every work item holds while it validates and dispatches.
  explicit OpQueue(CRITICAL_SECTION& ownerLock)
      : m_pOwnerLock(&ownerLock), m_onProcessQueue(this, &OpQueue::ProcessQueueAsync) {
    InitializeCriticalSection(&m_queueLock);
  }

  // Operations never dispatched are released here, once each.
  virtual ~OpQueue() {
    m_opList.Clear();
    DeleteCriticalSection(&m_queueLock);
  }

  // Performs the operation, under the owner's lock.
  virtual HRESULT DispatchOperation(OP_TYPE* pOp) = 0;
  // Fails while the owner cannot take the operation yet (busy with an earlier one).
  virtual HRESULT ValidateOperation(OP_TYPE* pOp) = 0;

  // Schedules one more work item if operations are waiting; the owner calls it when the
  // operation in progress has finished. S_OK when nothing waits.
  HRESULT ProcessQueue() {
    MediaFoundationSamples::AutoLock lock(m_queueLock);
    if (m_opList.GetCount() == 0) return S_OK;
    return MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, &m_onProcessQueue, nullptr);
  }

  // The work item: dispatches the front operation if the owner accepts it, and then the next ones
  // while the owner accepts them (a bounded run, taking the owner's lock afresh for each): the
  // operations stay one at a time and in order, and a run of them does not wait for a new work
  // item, and so for another thread, between each two.
  HRESULT ProcessQueueAsync(IMFAsyncResult*) {
    HRESULT hr = S_OK;
    for (int dispatched = 0; dispatched < kOperationsPerWorkItem; ++dispatched) {
      {
        // A surplus work item leaves at once, without waiting for the owner's lock (which the
        // operation in progress may hold for a while).
        MediaFoundationSamples::AutoLock queueLock(m_queueLock);
        if (m_opList.GetCount() == 0) return S_OK;
      }
      MediaFoundationSamples::AutoLock ownerLock(*m_pOwnerLock);
      OP_TYPE* pOp = nullptr;
      {
        MediaFoundationSamples::AutoLock queueLock(m_queueLock);
        if (m_opList.GetCount() == 0) return S_OK;
        hr = m_opList.GetFront(&pOp);
        if (SUCCEEDED(hr)) hr = ValidateOperation(pOp);
        if (SUCCEEDED(hr)) hr = m_opList.RemoveFront(nullptr);
      }
      if (SUCCEEDED(hr)) DispatchOperation(pOp);  // its result is the owner's business
      if (pOp) pOp->Release();
      if (FAILED(hr)) break;  // the owner is busy: it calls ProcessQueue when it is done
    }
    return hr;
  }

  // Enough to carry a burst of requests, few enough not to hold a shared thread for long.
  static constexpr int kOperationsPerWorkItem = 8;

  OpList m_opList;                 // guarded by m_queueLock
  CRITICAL_SECTION m_queueLock;    // taken after the owner's lock, never before it
  CRITICAL_SECTION* m_pOwnerLock;  // the owner's (for the media source, the source lock)
  MediaFoundationSamples::AsyncCallback<OpQueue> m_onProcessQueue;
};
