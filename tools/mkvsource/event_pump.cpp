#include "event_pump.h"

#include <array>
#include <new>

#include "counted_callback.h"

namespace mkvtool {
namespace {

using platform::ComPtr;

// One generator's listener: IMFAsyncCallback for its BeginGetEvent.
class Listener final : public CountedCallback<Listener> {
 public:
  Listener(std::shared_ptr<EventPump::Queue> queue, IMFMediaEventGenerator* generator, size_t number)
      : m_queue(std::move(queue)), m_generator(generator), m_number(number) {
    // A stream is asked for samples through its IMFMediaStream, looked up once: a lookup per
    // sample writes the stream's reference count, which the source's threads write too.
    m_generator->QueryInterface(IID_IMFMediaStream, reinterpret_cast<void**>(&m_stream));
    std::lock_guard<std::mutex> hold(m_queue->lock);
    ++m_queue->listening;
  }

  // Only the generator's pending BeginGetEvent holds a listener: it goes when the generator has
  // made its last callback, and lets go of the generator before it counts itself out.
  ~Listener() {
    m_stream.Reset();
    m_generator.Reset();
    std::lock_guard<std::mutex> hold(m_queue->lock);
    --m_queue->listening;
    m_queue->ready.notify_all();
  }

  // Takes the event of this callback and then, with GetEvent without waiting (allowed while no
  // BeginGetEvent is pending), the events already waiting behind it, up to kBatch: during a pull
  // the samples of a stream's queue come out in one callback and one push to the driving
  // thread, instead of a work item and a wake each.
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    std::array<PumpedEvent, kBatch> batch;
    size_t taken = 0;
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = m_generator->EndGetEvent(result, &event);
    while (SUCCEEDED(hr)) {
      PumpedEvent& pumped = batch[taken++];
      pumped.generator = m_number;
      pumped.event = std::move(event);
      pumped.event->GetType(&pumped.type);
      pumped.event->GetStatus(&pumped.status);
      if (pumped.type == MEMediaSample && m_stream && m_queue->requestAfterSample &&
          Waiting() + taken < EventPump::kMaxAhead) {
        m_stream->RequestSample(nullptr);
        pumped.nextRequested = true;
      }
      if (taken == kBatch) break;
      hr = m_generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event);
      if (hr == MF_E_NO_EVENTS_AVAILABLE) {
        hr = S_OK;
        break;
      }
    }
    // Queued before the next one is asked for: the next Invoke may run on another thread at
    // once, and one generator's events must stay in their order.
    Push(batch.data(), taken);
    if (SUCCEEDED(hr)) hr = Begin();
    if (FAILED(hr) && hr != MF_E_SHUTDOWN) {
      // Reported as an error event of this generator.
      PumpedEvent failure;
      failure.generator = m_number;
      failure.type = MEError;
      failure.status = hr;
      Push(&failure, 1);
    }
    return S_OK;
  }

  HRESULT Begin() { return m_generator->BeginGetEvent(this, nullptr); }

 private:
  size_t Waiting() { return m_queue->waitingEvents.load(std::memory_order_relaxed); }

  void Push(PumpedEvent* events, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> hold(m_queue->lock);
    if (m_queue->closed) return;
    for (size_t i = 0; i < count; ++i) m_queue->events.push_back(std::move(events[i]));
    m_queue->waitingEvents.store(m_queue->events.size(), std::memory_order_relaxed);
    m_queue->ready.notify_one();
  }

  static constexpr size_t kBatch = 16;

  std::shared_ptr<EventPump::Queue> m_queue;
  ComPtr<IMFMediaEventGenerator> m_generator;
  ComPtr<IMFMediaStream> m_stream;  // the generator as a stream, or null (the source)
  size_t m_number;
};

}  // namespace

EventPump::EventPump() : m_queue(std::make_shared<Queue>()) {}

EventPump::~EventPump() {
  std::deque<PumpedEvent> dropped;
  {
    std::lock_guard<std::mutex> hold(m_queue->lock);
    m_queue->closed = true;
    dropped.swap(m_queue->events);
    m_queue->waitingEvents.store(0, std::memory_order_relaxed);
  }
}

HRESULT EventPump::Listen(IMFMediaEventGenerator* generator, size_t& number) {
  number = m_generators++;
  ComPtr<Listener> listener;
  listener.Attach(new (std::nothrow) Listener(m_queue, generator, number));
  if (!listener) return E_OUTOFMEMORY;
  return listener->Begin();
}

bool EventPump::WaitForListenersToEnd(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(m_queue->lock);
  return m_queue->ready.wait_for(hold, timeout, [&] { return m_queue->listening == 0; });
}

bool EventPump::Next(std::chrono::milliseconds timeout, PumpedEvent& event) {
  WatchForEvents();
  for (int i = 0; i < m_yieldsBeforeWaiting && m_queue->waitingEvents.load(std::memory_order_relaxed) == 0; ++i)
    std::this_thread::yield();
  std::unique_lock<std::mutex> hold(m_queue->lock);
  if (!m_queue->ready.wait_for(hold, timeout, [&] { return !m_queue->events.empty(); })) return false;
  event = std::move(m_queue->events.front());
  m_queue->events.pop_front();
  m_queue->waitingEvents.store(m_queue->events.size(), std::memory_order_relaxed);
  return true;
}

void EventPump::WatchForEvents() {
  // Not where the driving thread would take its core from the threads that make the events.
  if (!m_watch) return;
  const auto until = std::chrono::steady_clock::now() + kWatchFor;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (m_queue->waitingEvents.load(std::memory_order_relaxed) > 0) return;
      YieldProcessor();
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace mkvtool
