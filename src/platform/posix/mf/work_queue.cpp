// The platform's work queues. Every standard queue id is served by one pool of several threads
// taking items in FIFO order but running them concurrently, so, as on current Windows, nothing
// guarantees the order in which work items finish or that two of them never overlap.
//
// A thread that runs out of items first watches the queue for a short while before it sleeps:
// work items often come in chains (an event's callback asks for the next event), and a Put that
// finds a watching thread hands it the item without waking a sleeping one, which costs a futex
// call on each side and two context switches per item.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "async_result.h"
#include "spinning_mutex.h"

namespace platform::mf {

namespace {

constexpr int kThreads = 4;
// At most one thread watches at a time, for at most this long: long enough to bridge the gap
// between two items of a chain, short enough not to keep a core busy for an idle queue. Not where
// the process may run on fewer than kCoresToWatch cores, where the watching thread would take
// its core from the threads that make the work.
constexpr int kMaxWatchers = 1;
constexpr auto kWatchFor = std::chrono::microseconds(50);
// One core is not enough: the full pull of the 4-track file pinned to one core took 1.44 s
// with the watching, 1.10 s without; pinned to two, 1.51 s with it and 1.66 s without.
constexpr unsigned kCoresToWatch = 2;

class WorkQueue {
 public:
  HRESULT Start() {
    std::lock_guard guard(m_lock);
    if (m_startCount++ == 0) {
      m_stopping = false;
      for (int i = 0; i < kThreads; ++i) m_threads.emplace_back([this] { Run(); });
    }
    return S_OK;
  }

  // The last shut-down stops accepting work, lets the threads finish what is queued and joins them.
  HRESULT Stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(m_lock);
      if (m_startCount == 0) return S_OK;
      if (--m_startCount > 0) return S_OK;
      m_stopping = true;
      threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread& t : threads) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();  // MFShutdown from inside a work item: that thread ends when the item returns
      else
        t.join();
    }
    return S_OK;
  }

  HRESULT Put(AsyncResult* result) {
    bool wake = false;
    {
      std::unique_lock guard(m_lock, std::defer_lock);
      LockSpinning(guard);
      if (m_startCount == 0 || m_stopping) return MF_E_SHUTDOWN;
      m_items.emplace_back(result);
      m_queued.store(m_items.size(), std::memory_order_release);
      // Each watching thread takes one item; only items beyond those need a sleeping thread.
      wake = m_items.size() > static_cast<size_t>(m_watchers);
    }
    if (wake) m_wake.notify_one();
    return S_OK;
  }

 private:
  void Run() {
    std::unique_lock lock(m_lock, std::defer_lock);
    LockSpinning(lock);
    for (;;) {
      if (m_watch && m_items.empty() && !m_stopping && m_watchers < kMaxWatchers) {
        ++m_watchers;  // counted under the lock, so that a Put either sees it or is seen after
        lock.unlock();
        WatchForItems();
        LockSpinning(lock);
        --m_watchers;
      }
      m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
      if (m_items.empty()) return;  // stopping, and everything queued has been taken
      ComPtr<AsyncResult> item = std::move(m_items.front());
      m_items.pop_front();
      m_queued.store(m_items.size(), std::memory_order_relaxed);
      lock.unlock();
      item->Callback()->Invoke(item.Get());
      item.Reset();
      LockSpinning(lock);
    }
  }

  // Returns when an item is queued, or after kWatchFor. Reads only m_queued, without the lock.
  void WatchForItems() {
    const auto until = std::chrono::steady_clock::now() + kWatchFor;
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (m_queued.load(std::memory_order_acquire) > 0) return;
        YieldProcessor();
      }
      if (std::chrono::steady_clock::now() >= until) return;
    }
  }

  std::mutex m_lock;  // taken with LockSpinning on the paths of every item
  std::condition_variable m_wake;
  std::deque<ComPtr<AsyncResult>> m_items;
  std::atomic<size_t> m_queued{0};  // m_items.size(), for the watching thread
  int m_watchers = 0;               // threads watching instead of sleeping
  const bool m_watch = platform::UsableCores() >= kCoresToWatch;
  std::vector<std::thread> m_threads;
  int m_startCount = 0;
  bool m_stopping = false;
};

// Never destroyed: work items may still be finishing while the process exits.
WorkQueue& TheQueue() {
  static WorkQueue* queue = new WorkQueue;
  return *queue;
}

bool IsStandardQueue(DWORD queue) {
  switch (queue) {
    case MFASYNC_CALLBACK_QUEUE_STANDARD:
    case MFASYNC_CALLBACK_QUEUE_RT:
    case MFASYNC_CALLBACK_QUEUE_IO:
    case MFASYNC_CALLBACK_QUEUE_TIMER:
    case MFASYNC_CALLBACK_QUEUE_MULTITHREADED:
    case MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT QueueResult(DWORD queue, AsyncResult* result) {
  if (!IsStandardQueue(queue)) return E_INVALIDARG;
  return TheQueue().Put(result);
}

}  // namespace platform::mf

HRESULT MFStartup(ULONG Version, DWORD dwFlags) { return platform::mf::TheQueue().Start(); }

HRESULT MFShutdown() { return platform::mf::TheQueue().Stop(); }
