// Timer queues: one thread per queue runs the due callbacks one after the other. A timer handle
// is the address of its entry and is looked up in its queue, so a stale one is refused.
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/posix/handle.h"
#include "platform/posix/kernel_objects.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  WAITORTIMERCALLBACK callback;
  PVOID parameter;
  Clock::time_point due;
  std::chrono::milliseconds period;
  bool fired = false;        // a one-shot timer that has run stays until it is deleted
  bool deleteAfterRun = false;  // deleted without waiting while its callback ran
};

// The state a queue's thread works on; it outlives the queue handle while the thread runs.
struct QueueState {
  std::mutex lock;
  std::condition_variable wake;   // timers changed or the queue stops
  std::condition_variable ran;    // a callback returned
  std::list<Timer> timers;
  Timer* running = nullptr;
  bool stopping = false;
  std::thread::id thread;

  Timer* Find(HANDLE handle) {
    for (Timer& t : timers)
      if (static_cast<HANDLE>(&t) == handle) return &t;
    return nullptr;
  }
  void Erase(Timer* timer) {
    timers.remove_if([timer](const Timer& t) { return &t == timer; });
  }
  // Waits (lock held) until `timer` is no longer running, unless this is the queue's own thread.
  void WaitUntilNotRunning(std::unique_lock<std::mutex>& held, Timer* timer) {
    if (std::this_thread::get_id() == thread) return;
    ran.wait(held, [&] { return running != timer; });
  }
};

void RunQueue(std::shared_ptr<QueueState> state) {
  std::unique_lock<std::mutex> held(state->lock);
  while (!state->stopping) {
    Timer* next = nullptr;
    for (Timer& t : state->timers)
      if (!t.fired && (!next || t.due < next->due)) next = &t;
    if (!next) {
      state->wake.wait(held);
      continue;
    }
    if (Clock::now() < next->due) {
      Clock::time_point due = next->due;  // the timer may be deleted while we wait
      state->wake.wait_until(held, due);
      continue;
    }
    state->running = next;
    held.unlock();
    next->callback(next->parameter, TRUE);
    held.lock();
    state->running = nullptr;
    if (next->deleteAfterRun) {
      state->Erase(next);
    } else if (next->period.count() == 0) {
      next->fired = true;
    } else {
      next->due += next->period;
      if (next->due < Clock::now()) next->due = Clock::now();
    }
    state->ran.notify_all();
  }
}

class TimerQueueObject final : public platform::HandleObject {
 public:
  TimerQueueObject() : m_state(std::make_shared<QueueState>()) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_thread = std::thread(RunQueue, m_state);
    m_state->thread = m_thread.get_id();
  }
  ~TimerQueueObject() override { Stop(false); }

  QueueState& state() { return *m_state; }

  // Deletes every timer and ends the thread; with `wait`, after a running callback has returned.
  void Stop(bool wait) {
    {
      std::unique_lock<std::mutex> held(m_state->lock);
      if (m_state->stopping) return;
      if (wait && m_state->running) m_state->WaitUntilNotRunning(held, m_state->running);
      m_state->timers.remove_if([&](const Timer& t) { return &t != m_state->running; });
      if (m_state->running) m_state->running->deleteAfterRun = true;
      m_state->stopping = true;
      m_state->wake.notify_all();
    }
    if (wait && std::this_thread::get_id() != m_thread.get_id())
      m_thread.join();
    else
      m_thread.detach();
  }

 private:
  std::shared_ptr<QueueState> m_state;
  std::thread m_thread;
};

TimerQueueObject* DefaultQueue() {
  static TimerQueueObject* queue = new TimerQueueObject;  // lives as long as the process
  return queue;
}

TimerQueueObject* QueueOf(HANDLE timerQueue) {
  return timerQueue ? platform::HandleAs<TimerQueueObject>(timerQueue) : DefaultQueue();
}

}  // namespace

HANDLE CreateTimerQueue() { return (new TimerQueueObject)->AsHandle(); }

BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags) {
  if (!newTimer || !callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TimerQueueObject* queue = QueueOf(timerQueue);
  if (!queue) return FALSE;
  QueueState& state = queue->state();
  std::lock_guard<std::mutex> guard(state.lock);
  Timer timer{callback, parameter, Clock::now() + std::chrono::milliseconds(dueTime),
              std::chrono::milliseconds((flags & WT_EXECUTEONLYONCE) ? 0 : period)};
  state.timers.push_back(timer);
  *newTimer = static_cast<HANDLE>(&state.timers.back());
  state.wake.notify_all();
  return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent) {
  if (completionEvent != nullptr && completionEvent != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TimerQueueObject* queue = QueueOf(timerQueue);
  if (!queue) return FALSE;
  QueueState& state = queue->state();
  std::unique_lock<std::mutex> held(state.lock);
  Timer* entry = state.Find(timer);
  if (!entry || entry->deleteAfterRun) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (state.running == entry) {
    if (completionEvent == nullptr || std::this_thread::get_id() == state.thread) {
      entry->deleteAfterRun = true;  // the queue's thread drops it when the callback returns
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    state.WaitUntilNotRunning(held, entry);
  }
  state.Erase(entry);
  return TRUE;
}

BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent) {
  if (completionEvent != nullptr && completionEvent != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* queue = platform::HandleAs<TimerQueueObject>(timerQueue);
  if (!queue) return FALSE;
  queue->Stop(completionEvent == INVALID_HANDLE_VALUE);
  delete queue;
  return TRUE;
}
