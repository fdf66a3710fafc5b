// A few windows of recently read file bytes, so that the small reads of the element cursors (one
// call per header byte, from each output's own cursor) are answered from memory instead of by
// one file or byte stream access each.
//
// A reader adapter owns one cache and serves every SyncRead through Read(), passing its own
// positioned read. The answers stay those of the adapter without a cache: a read that no window
// holds in full goes to the source, either to refill a window from the read's position or, for
// a read of half a window or more (frame payloads), straight into the caller's buffer. A window
// only ever holds bytes the source delivered, so a read reaching past what a window holds is
// asked again; a short read (S_FALSE) and every failure come from a source access made for that
// very read. The data is taken to be read-only while the adapter lives: bytes appended to a
// growing file are seen, bytes rewritten in place may not be.
//
// Several windows, reused least recently used first: each output walks the clusters with a
// cursor of its own, and the outputs take turns, so each keeps its window while the others read.
// A window is filled in full only where reading goes on from the end of one it holds (the
// outputs walking the clusters); a read elsewhere (the cluster index, a seek's cues) fills only a
// small first part, so sparse reads cost no more than small windows would. A read of half that
// small part or more (a frame payload) that no window holds goes to the source directly.
//
// Not thread-safe: the adapter serialises the calls (CFileReader under its lock; StreamReader's
// callers read under the core's read lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/win32.h"

class ReadWindowCache {
 public:
  // 16 windows of 64 KiB (1 MiB), filled with 4 KiB away from the windows held. The outputs walk
  // the same stretch of the file a few blocks apart, so one full window serves the headers of
  // many blocks to all of them; small windows alone thrash as soon as several tracks interleave
  // small blocks, and full windows everywhere make the sparse walks slow. Demux core, whole pull
  // (bench/core_pull): 8 tracks of 1 Mb/s 1.37 s with 32 windows of 4 KiB, 0.80 s with these;
  // one 8 Mb/s video and three other tracks 0.73 s and 0.65 s; the cluster index of a file
  // without cues 4 ms (59 ms with full 256 KiB fills, 17 ms uncached).
  static constexpr ULONG kDefaultWindowBytes = 64 * 1024;
  static constexpr size_t kDefaultWindowCount = 16;
  static constexpr ULONG kDefaultFirstFillBytes = 4 * 1024;

  // How the source was used, for benchmarks and tests.
  struct Counters {
    uint64_t served = 0;  // reads answered from a window
    uint64_t fills = 0;   // window refills (source accesses)
    uint64_t direct = 0;  // reads passed straight to the source
  };

  // `windowBytes` 0 or `windowCount` 0 turns the cache off: every read goes to the source.
  // `firstFillBytes` (0 or more than `windowBytes`: the whole window) is what a fill away from
  // every window reads.
  explicit ReadWindowCache(ULONG windowBytes = kDefaultWindowBytes, size_t windowCount = kDefaultWindowCount,
                           ULONG firstFillBytes = kDefaultFirstFillBytes);
  ReadWindowCache(const ReadWindowCache&) = delete;
  ReadWindowCache& operator=(const ReadWindowCache&) = delete;

  // `readAt(position, into, &read)`: reads up to `into.size()` bytes at the absolute `position`
  // into `into` and sets `read`; S_OK also for fewer bytes (the end of the data), a failure code
  // otherwise. Read() answers S_OK when all of `out` was filled, S_FALSE when the data ended
  // first (what the source delivered is in `out`), and the source's failure unchanged.
  template <typename ReadAt>
  HRESULT Read(LONGLONG position, std::span<BYTE> out, ReadAt&& readAt);

  // Forgets every window (after the source was flushed).
  void Invalidate();

  const Counters& counters() const { return m_counters; }

 private:
  struct Window {
    LONGLONG start = 0;
    ULONG valid = 0;         // bytes held from `start`; 0 for an empty window
    uint64_t lastUse = 0;    // the use clock at the last hit or fill
    std::unique_ptr<BYTE[]> bytes;  // allocated at the first fill
  };

  // Copies `out` from any window that holds all of it; false when none does.
  bool CopyFromWindow(LONGLONG position, std::span<BYTE> out);
  // The least recently used window with its buffer allocated, or null when there is no memory.
  Window* WindowToRefill();
  // Reads of nothing and big reads (frame payloads) go to the source as they are.
  bool WorthAWindow(size_t length) const {
    return !m_windows.empty() && length > 0 && length < m_firstFillBytes / 2;
  }
  // How much a fill at `position` reads: the whole window where reading goes on from the end of
  // a window held (or up to kSequentialGap past it), else the first part.
  ULONG FillBytesAt(LONGLONG position) const;

  // How far past a window's end a read still counts as going on from it: past the small frames
  // between two headers, not past a video frame.
  static constexpr LONGLONG kSequentialGap = 4096;

  ULONG m_windowBytes;
  ULONG m_firstFillBytes;
  std::vector<Window> m_windows;
  size_t m_last = 0;     // the window of the last hit or fill: most reads follow it
  uint64_t m_clock = 0;  // counts uses, for the least-recently-used choice
  Counters m_counters;
};

template <typename ReadAt>
HRESULT ReadWindowCache::Read(LONGLONG position, std::span<BYTE> out, ReadAt&& readAt) {
  // Most reads are single header bytes from the window of the read before: answered here.
  if (!m_windows.empty() && !out.empty()) {
    Window& last = m_windows[m_last];
    if (position >= last.start && static_cast<uint64_t>(position - last.start) + out.size() <= last.valid) {
      const BYTE* from = last.bytes.get() + (position - last.start);
      if (out.size() == 1)
        out[0] = *from;
      else
        std::memcpy(out.data(), from, out.size());
      last.lastUse = ++m_clock;
      ++m_counters.served;
      return S_OK;
    }
    if (CopyFromWindow(position, out)) {
      ++m_counters.served;
      return S_OK;
    }
  }
  if (WorthAWindow(out.size())) {
    if (Window* window = WindowToRefill()) {
      ULONG read = 0;
      const ULONG fill = FillBytesAt(position);
      HRESULT hr = readAt(position, std::span<BYTE>(window->bytes.get(), fill), &read);
      if (SUCCEEDED(hr)) {
        if (read > fill) read = fill;  // a source that claims more never widens a window
        ++m_counters.fills;
        window->start = position;
        window->valid = read;
        window->lastUse = ++m_clock;
        m_last = static_cast<size_t>(window - m_windows.data());
        size_t copied = read < out.size() ? read : out.size();
        if (copied) std::memcpy(out.data(), window->bytes.get(), copied);
        return copied == out.size() ? S_OK : S_FALSE;
      }
      // A failed refill proves nothing about the read itself (it asked for more): the read is
      // asked as it stands, below.
      window->valid = 0;
    }
  }
  ++m_counters.direct;
  ULONG read = 0;
  HRESULT hr = readAt(position, out, &read);
  if (FAILED(hr)) return hr;
  return read == out.size() ? S_OK : S_FALSE;
}
