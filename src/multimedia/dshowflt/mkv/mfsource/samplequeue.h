// SampleQueue: a stream's samples waiting for requests, in order, each with the bytes it counts
// against the queue's limit. A ring of slots that grows by doubling and is reused: the thread
// that reads the file queues each sample and another thread sends it, and neighbouring slots
// share cache lines, where the nodes of a list passed between the two threads cost a cache miss
// on each side per sample. Holds one reference to each sample. Not thread-safe (the stream's
// delivery lock guards it).
#pragma once

#include <new>
#include <utility>

#include "platform/com_ptr.h"
#include "platform/win32.h"

class SampleQueue {
 public:
  SampleQueue() = default;
  ~SampleQueue() {
    Clear();
    delete[] m_slots;
  }
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // E_OUTOFMEMORY when the ring cannot grow; the queue is then as it was.
  HRESULT Push(IMFSample* sample, ULONGLONG bytes) {
    if (m_count == m_capacity && !Grow()) return E_OUTOFMEMORY;
    Slot& slot = m_slots[(m_first + m_count) % m_capacity];
    slot.sample = sample;
    slot.bytes = bytes;
    ++m_count;
    m_bytes += bytes;
    return S_OK;
  }

  // The oldest sample (its reference moves to the caller); E_FAIL when empty.
  HRESULT Pop(IMFSample** sample) {
    if (m_count == 0) return E_FAIL;
    Slot& slot = m_slots[m_first];
    *sample = slot.sample.Detach();
    m_bytes -= slot.bytes;
    m_first = (m_first + 1) % m_capacity;
    --m_count;
    return S_OK;
  }

  void Clear() {
    while (m_count > 0) {
      m_slots[m_first].sample.Reset();
      m_first = (m_first + 1) % m_capacity;
      --m_count;
    }
    m_first = 0;
    m_bytes = 0;
  }

  DWORD Count() const { return m_count; }
  ULONGLONG Bytes() const { return m_bytes; }

 private:
  struct Slot {
    platform::ComPtr<IMFSample> sample;
    ULONGLONG bytes = 0;
  };

  bool Grow() {
    const DWORD capacity = m_capacity ? m_capacity * 2 : kFirstCapacity;
    Slot* slots = new (std::nothrow) Slot[capacity];
    if (!slots) return false;
    for (DWORD i = 0; i < m_count; ++i) slots[i] = std::move(m_slots[(m_first + i) % m_capacity]);
    delete[] m_slots;
    m_slots = slots;
    m_capacity = capacity;
    m_first = 0;
    return true;
  }

  static constexpr DWORD kFirstCapacity = 16;
  Slot* m_slots = nullptr;
  DWORD m_capacity = 0;
  DWORD m_first = 0;  // the oldest sample's slot
  DWORD m_count = 0;
  ULONGLONG m_bytes = 0;
};
