// Collects the events of several event generators (the source and its streams) into one queue,
// the way a pipeline listens: each generator gets a BeginGetEvent whose callback queues the event
// and asks for the next one. The driving thread waits on the queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace mkvtool {

struct PumpedEvent {
  size_t generator = 0;  // the number Listen returned
  platform::ComPtr<IMFMediaEvent> event;
  MediaEventType type = MEUnknown;
  bool nextRequested = false;  // a sample whose listener has asked for the next one already
  HRESULT status = S_OK;
};

class EventPump {
 public:
  EventPump();
  ~EventPump();  // stops listening; the callbacks that are still pending only drop their events
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Starts listening to `generator`; returns its number, or the failure of BeginGetEvent.
  HRESULT Listen(IMFMediaEventGenerator* generator, size_t& number);

  // While set, a stream's listener asks the stream for its next sample as soon as a sample
  // arrives, on the thread that received it, before the event is queued: the request does not
  // wait for the driving thread (a pipeline's streams run on the work queue's threads too). Not
  // while kMaxAhead events wait for the driving thread: it then asks itself as it takes each
  // sample (PumpedEvent::nextRequested), so that samples never pile up faster than it reads.
  void RequestAfterEachSample(bool on) { m_queue->requestAfterSample = on; }
  static constexpr size_t kMaxAhead = 32;

  // The next event, or false when none came within `timeout`. A failure of a generator's
  // EndGetEvent or BeginGetEvent (other than after shutdown) comes as an MEError event.
  // With none waiting it first yields its thread for a short while (kYieldsBeforeWaiting) before
  // it sleeps: during a pull the next sample is usually microseconds away, and going to sleep and
  // being woken costs far more than that where a wait and a wake are calls into another process
  // (Wine's server).
  // Before either, it watches the queue for kWatchFor without giving up its thread, which
  // bridges the usual gap between two samples of a pull without a sleep and a wake (not in a
  // process that may run on fewer than kCoresToWatch cores, where it would take the core of the
  // source).
  bool Next(std::chrono::milliseconds timeout, PumpedEvent& event);
  static constexpr std::chrono::microseconds kWatchFor{50};
  static constexpr unsigned kCoresToWatch = 2;  // as the platform work queue's threads
  static constexpr int kYieldsBeforeWaiting = 200;
  // How often Next yields before it sleeps (0: it sleeps at once). The host decides
  // (EventWaitYields).
  void SetYieldsBeforeWaiting(int yields) { m_yieldsBeforeWaiting = yields; }
  // The cores this process may run on (UsableCores): below kCoresToWatch Next does not watch.
  void SetUsableCores(unsigned cores) { m_watch = cores >= kCoresToWatch; }

  // After the generators have shut down: waits (at most `timeout`) until every listener has had
  // its last callback, so that no callback of this program still runs, or holds a generator, when
  // the program shuts Media Foundation down and exits. False when some are still pending.
  bool WaitForListenersToEnd(std::chrono::milliseconds timeout);

  struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<PumpedEvent> events;
    std::atomic<size_t> waitingEvents{0};  // events.size(), readable without the lock
    bool closed = false;
    std::atomic<bool> requestAfterSample{false};
    size_t listening = 0;  // listeners alive (each held by its generator's pending BeginGetEvent)
  };

 private:
  void WatchForEvents();

  std::shared_ptr<Queue> m_queue;
  size_t m_generators = 0;  // generators listened to
  int m_yieldsBeforeWaiting = kYieldsBeforeWaiting;
  bool m_watch = true;
};

}  // namespace mkvtool
