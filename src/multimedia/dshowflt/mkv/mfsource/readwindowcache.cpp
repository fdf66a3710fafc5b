/*
 * Looks up, sizes and recycles the windows behind Read(). On a miss, Read() picks a victim with
 * WindowToRefill, then asks FillBytesAt for the fill size while the victim's old range still
 * counts. Hits and fills both advance one use clock, which decides the next victim.
 */
#include "mkv/mfsource/readwindowcache.h"

#include <new>

ReadWindowCache::ReadWindowCache(ULONG windowBytes, size_t windowCount, ULONG firstFillBytes)
    : m_windowBytes(windowBytes),
      m_firstFillBytes(firstFillBytes == 0 || firstFillBytes > windowBytes ? windowBytes : firstFillBytes) {
  if (windowBytes > 0) m_windows.resize(windowCount);
}

ULONG ReadWindowCache::FillBytesAt(LONGLONG position) const {
  for (const Window& window : m_windows) {
    // An unfilled window has start 0, so without this skip it would make reads near offset 0 look
    // sequential.
    if (window.valid == 0) continue;
    const LONGLONG end = window.start + window.valid;
    // With 4096 bytes held from 0, a fill at 8192 reads a whole window, one at 8193 only the first
    // part.
    if (position >= window.start && position <= end + kSequentialGap) return m_windowBytes;
  }
  return m_firstFillBytes;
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
  std::memcpy(out.data(), window.bytes.get() + (position - window.start), out.size());
  window.lastUse = ++m_clock;
  m_last = index;
  return true;
}

ReadWindowCache::Window* ReadWindowCache::WindowToRefill() {
  Window* oldest = nullptr;
  for (Window& window : m_windows) {
    // Windows never used have lastUse 0 and go first; ties take the lowest index.
    if (!oldest || window.lastUse < oldest->lastUse) oldest = &window;
  }
  if (oldest && !oldest->bytes) {
    // Full size even for a small first fill, since later fills reuse the buffer.
    oldest->bytes.reset(new (std::nothrow) BYTE[m_windowBytes]);
    if (!oldest->bytes) return nullptr;  // no memory for it: the read goes to the source as it is
  }
  return oldest;
}
