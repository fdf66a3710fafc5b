// MFCreateEventQueue. Events leave in the order they were queued, either through GetEvent
// (blocking, or not with MF_EVENT_FLAG_NO_WAIT) or through one BeginGetEvent subscriber at a
// time, whose callback runs on a work-queue thread and takes the event with EndGetEvent.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "async_result.h"
#include "spinning_mutex.h"

namespace platform::mf {
namespace {

class EventQueue final : public IMFMediaEventQueue {
  MKV_PLATFORM_REFCOUNTED

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match =
        (riid == IID_IUnknown || riid == IID_IMFMediaEventQueue) ? static_cast<IMFMediaEventQueue*>(this) : nullptr;
    return AnswerInterface(this, ppv, match);
  }

  HRESULT STDMETHODCALLTYPE GetEvent(DWORD dwFlags, IMFMediaEvent** ppEvent) override {
    if (!ppEvent) return E_POINTER;
    *ppEvent = nullptr;
    std::unique_lock lock(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (m_subscriber || m_waiting) return MF_E_MULTIPLE_SUBSCRIBERS;
    if (m_events.empty()) {
      if (dwFlags & MF_EVENT_FLAG_NO_WAIT) return MF_E_NO_EVENTS_AVAILABLE;
      m_waiting = true;
      m_changed.wait(lock, [this] { return m_shutdown || !m_events.empty(); });
      m_waiting = false;
      if (m_shutdown) return MF_E_SHUTDOWN;
    }
    *ppEvent = m_events.front().Detach();
    m_events.pop_front();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState) override {
    if (!pCallback) return E_INVALIDARG;
    ComPtr<AsyncResult> subscriber;
    subscriber.Attach(new (std::nothrow) AsyncResult(nullptr, pCallback, punkState));
    if (!subscriber) return E_OUTOFMEMORY;
    {
      std::lock_guard guard(m_lock);
      if (m_shutdown) return MF_E_SHUTDOWN;
      if (m_subscriber) {
        if (m_subscriber->Callback() != pCallback) return MF_E_MULTIPLE_SUBSCRIBERS;
        return m_subscriber->GetStateNoAddRef() == punkState ? MF_S_MULTIPLE_BEGIN : MF_E_MULTIPLE_BEGIN;
      }
      if (m_waiting) return MF_E_MULTIPLE_SUBSCRIBERS;
      m_subscriber = subscriber;
      m_notified = false;
      subscriber = TakeSubscriberToNotifyLocked();
    }
    Notify(subscriber.Get());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) override {
    if (!pResult || !ppEvent) return E_POINTER;
    *ppEvent = nullptr;
    std::lock_guard guard(m_lock);
    if (m_shutdown) return MF_E_SHUTDOWN;
    if (!m_subscriber || pResult != static_cast<IMFAsyncResult*>(m_subscriber.Get()) || m_events.empty())
      return E_FAIL;  // not the result this queue handed to its subscriber
    m_subscriber.Reset();
    *ppEvent = m_events.front().Detach();
    m_events.pop_front();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueueEvent(IMFMediaEvent* pEvent) override {
    if (!pEvent) return E_POINTER;
    ComPtr<AsyncResult> subscriber;
    bool waiting = false;
    {
      std::lock_guard guard(m_lock);
      if (m_shutdown) return MF_E_SHUTDOWN;
      m_events.emplace_back(pEvent);
      subscriber = TakeSubscriberToNotifyLocked();
      waiting = m_waiting;
    }
    Notify(subscriber.Get());
    if (waiting) m_changed.notify_all();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueueEventParamVar(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                               const PROPVARIANT* pvValue) override {
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = MFCreateMediaEvent(met, guidExtendedType, hrStatus, pvValue, &event);
    return SUCCEEDED(hr) ? QueueEvent(event.Get()) : hr;
  }

  HRESULT STDMETHODCALLTYPE QueueEventParamUnk(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                               IUnknown* pUnk) override {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = pUnk;
    return QueueEventParamVar(met, guidExtendedType, hrStatus, &value);
  }

  // Drops the waiting events and wakes a blocked GetEvent. A subscriber that has not been called
  // yet is called now, so it is not left waiting; its EndGetEvent then fails with MF_E_SHUTDOWN.
  HRESULT STDMETHODCALLTYPE Shutdown() override {
    {
      std::lock_guard guard(m_lock);
      if (m_shutdown) return S_OK;
      m_shutdown = true;
      m_events.clear();
      if (m_subscriber && !m_notified) {
        m_notified = true;
        m_subscriber->SetStatus(MF_E_SHUTDOWN);
        QueueResult(MFASYNC_CALLBACK_QUEUE_STANDARD, m_subscriber.Get());
      }
      m_subscriber.Reset();
    }
    m_changed.notify_all();
    return S_OK;
  }

 private:
  ~EventQueue() = default;

  // The subscriber to call now that there is an event for it (marked as called), or null. It is
  // called after the lock is let go (Notify): its callback may run at once on another thread and
  // take the lock for EndGetEvent.
  ComPtr<AsyncResult> TakeSubscriberToNotifyLocked() {
    if (!m_subscriber || m_notified || m_events.empty()) return nullptr;
    m_notified = true;
    return m_subscriber;
  }
  // The callback runs on a work-queue thread, never inside the call that queued the event. If it
  // cannot be queued, the next event tries again (unless the subscriber has changed meanwhile).
  void Notify(AsyncResult* subscriber) {
    if (!subscriber || SUCCEEDED(QueueResult(MFASYNC_CALLBACK_QUEUE_STANDARD, subscriber))) return;
    std::lock_guard guard(m_lock);
    if (m_subscriber.Get() == subscriber) m_notified = false;
  }

  SpinningMutex m_lock;
  std::condition_variable_any m_changed;
  std::deque<ComPtr<IMFMediaEvent>> m_events;
  ComPtr<AsyncResult> m_subscriber;  // the pending BeginGetEvent, until its EndGetEvent
  bool m_notified = false;           // the subscriber's callback has been queued
  bool m_waiting = false;            // a blocking GetEvent is waiting
  bool m_shutdown = false;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateEventQueue(IMFMediaEventQueue** ppMediaEventQueue) {
  if (!ppMediaEventQueue) return E_POINTER;
  *ppMediaEventQueue = new (std::nothrow) platform::mf::EventQueue;
  return *ppMediaEventQueue ? S_OK : E_OUTOFMEMORY;
}
