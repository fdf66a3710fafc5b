#include "mkv/mfsource/readwindowcache.h"

#include <new>

ReadWindowCache::ReadWindowCache(ULONG windowBytes, size_t windowCount, ULONG firstFillBytes)
    : m_windowBytes(windowBytes),
      m_firstFillBytes(firstFillBytes == 0 || firstFillBytes > windowBytes ? windowBytes : firstFillBytes) {
  if (windowBytes > 0) m_windows.resize(windowCount);
}

const ReadWindowCache::Window* ReadWindowCache::GoesOnFrom(LONGLONG position) const {
  const Window* stepped = nullptr;
  for (const Window& window : m_windows) {
    if (window.valid == 0 || position < window.start) continue;
    const LONGLONG end = window.start + window.valid;
    if (position < end) return &window;
    if (position > end + (m_sparse ? 0 : static_cast<LONGLONG>(m_windowBytes / 2))) continue;
    if (!stepped || end > stepped->start + static_cast<LONGLONG>(stepped->valid)) stepped = &window;
  }
  return stepped;
}

size_t ReadWindowCache::CopyHeldStart(LONGLONG position, std::span<BYTE> out) {
  for (Window& window : m_windows) {
    if (window.valid == 0 || position < window.start) continue;
    const uint64_t offset = static_cast<uint64_t>(position - window.start);
    if (offset >= window.valid) continue;
    const size_t held = static_cast<size_t>(window.valid - offset);
    if (held >= out.size()) continue;  // CopyFromWindow serves those
    std::memcpy(out.data(), window.bytes + offset, held);
    window.lastUse = ++m_clock;
    return held;
  }
  return 0;
}

ReadWindowCache::Fill ReadWindowCache::PlanFill(LONGLONG position, size_t length) const {
  Fill fill;
  fill.start = position;
  fill.bytes = m_firstFillBytes;
  const Window* from = GoesOnFrom(position);
  if (from) {
    const LONGLONG end = from->start + from->valid;
    // From the very end of a small window the fills grow; stepping over frames needs no such
    // proof that reading goes on (the walk of a pull, which reads them next).
    const uint64_t reach = position == end ? 4 * static_cast<uint64_t>(from->reach) : m_windowBytes;
    fill.bytes = reach < m_windowBytes ? static_cast<ULONG>(reach) : m_windowBytes;
    // From the end of the window it goes on from when the read fits in the fill from there.
    if (end <= position && static_cast<uint64_t>(position - end) + length <= fill.bytes) fill.start = end;
  }
  // Never less than the read (which is shorter than half a window: WorthAWindow).
  const uint64_t needed = static_cast<uint64_t>(position - fill.start) + length;
  if (needed > fill.bytes) fill.bytes = static_cast<ULONG>(needed < m_windowBytes ? needed : m_windowBytes);
  fill.reach = fill.bytes;
  if (!from) return fill;
  // Not into the next window held when the read ends before it (it was filled after a jump).
  for (const Window& window : m_windows) {
    if (window.valid == 0 || window.start <= fill.start) continue;
    const uint64_t room = static_cast<uint64_t>(window.start - fill.start);
    if (room < fill.bytes && room >= needed) fill.bytes = static_cast<ULONG>(room);
  }
  return fill;
}

void ReadWindowCache::Invalidate() {
  // Buffers stay allocated for later refills.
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
  std::memcpy(out.data(), window.bytes + (position - window.start), out.size());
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
  return behind ? behind : oldest;
}

bool ReadWindowCache::Reserve(Window& window, ULONG bytes) {
  if (window.capacity >= bytes) return true;
  // The first part, or at once the whole window: a window grows at most once.
  const ULONG capacity = bytes <= m_firstFillBytes ? m_firstFillBytes : m_windowBytes;
  window.bytes = nullptr;
  window.storage.reset(new (std::nothrow) BYTE[capacity + 2 * kPageBytes]);
  window.valid = 0;
  window.capacity = window.storage ? capacity : 0;
  return window.storage != nullptr;  // no memory for it: the read goes to the source as it is
}

void ReadWindowCache::Window::PlaceFor(LONGLONG position) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage.get());
  const uintptr_t aligned = (base + kPageBytes - 1) & ~static_cast<uintptr_t>(kPageBytes - 1);
  bytes = storage.get() + (aligned - base) + static_cast<size_t>(static_cast<uint64_t>(position) % kPageBytes);
}
