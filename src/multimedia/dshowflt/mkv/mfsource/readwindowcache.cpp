#include "mkv/mfsource/readwindowcache.h"

#include <new>

ReadWindowCache::ReadWindowCache(ULONG windowBytes, size_t windowCount, ULONG firstFillBytes)
    : m_windowBytes(windowBytes),
      m_firstFillBytes(firstFillBytes == 0 || firstFillBytes > windowBytes ? windowBytes : firstFillBytes) {
  if (windowBytes > 0) m_windows.resize(windowCount);
}

LONGLONG ReadWindowCache::GoesOnFrom(LONGLONG position) const {
  for (const Window& window : m_windows) {
    if (window.valid == 0) continue;
    const LONGLONG end = window.start + window.valid;
    if (position >= window.start && position <= end + static_cast<LONGLONG>(m_windowBytes / 2)) return end;
  }
  return -1;
}

size_t ReadWindowCache::CopyHeldStart(LONGLONG position, std::span<BYTE> out) {
  for (Window& window : m_windows) {
    if (window.valid == 0 || position < window.start) continue;
    const uint64_t offset = static_cast<uint64_t>(position - window.start);
    if (offset >= window.valid) continue;
    const size_t held = static_cast<size_t>(window.valid - offset);
    if (held >= out.size()) continue;  // CopyFromWindow serves those
    std::memcpy(out.data(), window.bytes.get() + offset, held);
    window.lastUse = ++m_clock;
    return held;
  }
  return 0;
}

void ReadWindowCache::PlanFill(LONGLONG position, size_t length, LONGLONG& start, ULONG& bytes) const {
  start = position;
  bytes = m_firstFillBytes;
  const LONGLONG from = GoesOnFrom(position);
  if (from < 0) return;
  bytes = m_windowBytes;
  // From the end of the window it goes on from when the read fits in the fill from there.
  if (from <= position && static_cast<uint64_t>(position - from) + length <= m_windowBytes) start = from;
  // Not into the next window held when the read ends before it (it was filled after a jump).
  for (const Window& window : m_windows) {
    if (window.valid == 0 || window.start <= start) continue;
    const uint64_t room = static_cast<uint64_t>(window.start - start);
    if (room < bytes && room >= static_cast<uint64_t>(position - start) + length) bytes = static_cast<ULONG>(room);
  }
}

void ReadWindowCache::Invalidate() {
  for (Window& window : m_windows) window.valid = 0;
}

bool ReadWindowCache::CopyFromWindow(LONGLONG position, std::span<BYTE> out) {
  auto holds = [&](const Window& window) {
    // Both sides in 64 bits: position >= start, and the read ends within the valid bytes.
    return window.valid > 0 && position >= window.start &&
           static_cast<uint64_t>(position - window.start) + out.size() <= window.valid;
  };
  size_t index = m_last;
  if (m_windows.empty() || !holds(m_windows[index])) {
    index = m_windows.size();
    for (size_t i = 0; i < m_windows.size(); ++i) {
      if (holds(m_windows[i])) {
        index = i;
        break;
      }
    }
    if (index == m_windows.size()) return false;
  }
  Window& window = m_windows[index];
  std::memcpy(out.data(), window.bytes.get() + (position - window.start), out.size());
  window.lastUse = ++m_clock;
  m_last = index;
  return true;
}

ReadWindowCache::Window* ReadWindowCache::WindowToRefill(LONGLONG position) {
  Window* oldest = nullptr;
  Window* behind = nullptr;
  for (Window& window : m_windows) {
    if (window.valid == 0) {  // empty: nothing is lost
      oldest = &window;
      behind = nullptr;
      break;
    }
    if (!oldest || window.lastUse < oldest->lastUse) oldest = &window;
    if (window.start + static_cast<LONGLONG>(window.valid) <= position && (!behind || window.start < behind->start))
      behind = &window;
  }
  Window* chosen = behind ? behind : oldest;
  if (chosen && !chosen->bytes) {
    chosen->bytes.reset(new (std::nothrow) BYTE[m_windowBytes]);
    if (!chosen->bytes) return nullptr;  // no memory for it: the read goes to the source as it is
  }
  return chosen;
}
