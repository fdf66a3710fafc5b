// A few windows of recently read file bytes, so that the small reads of the element cursors (one
// call per header byte, from each output's own cursor) and the frames read behind them are
// answered from memory instead of by one file or byte stream access each.
//
// A reader adapter owns one cache and serves every SyncRead through Read(), passing its own
// positioned read. The answers stay those of the adapter without a cache: a read that no window
// holds in full goes to the source, either to refill a window from the read's position or, for
// a read of half a window or more (large frames), straight into the caller's buffer. A window
// only ever holds bytes the source delivered, so a read reaching past what a window holds is
// asked again; a short read (S_FALSE) and every failure come from a source access made for that
// very read. The data is taken to be read-only while the adapter lives: bytes appended to a
// growing file are seen, bytes rewritten in place may not be.
//
// Several windows, those wholly behind the read reused first, else the least recently used: each
// output walks the clusters with a cursor of its own, and the outputs take turns, so each keeps
// its window while the others read.
// A window is filled in full only where reading goes on from the end of one it holds (the
// outputs walking the clusters, headers and frames alike): the pull reads the file front to back
// in large reads, each byte once. A read elsewhere (the cluster index, a seek's cues) fills only
// a small first part, so sparse reads cost no more than small windows would; a read of half that
// small part or more (a frame after a jump) that no window holds goes to the source directly.
// Reading on from the very end of a first part grows the fills fourfold up to a whole window, so
// that the few headers an open reads in a row take kilobytes, not whole windows. Where the
// reader's owner knows that the walk reads headers only (a repositioning: the cue search and
// the look-back over seconds of clusters before a seek target), it says so (SetSparse): reading
// then goes on only from the very end of a window, never over what lies between two headers.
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
  // 10 windows of 256 KiB (2.5 MiB), filled with 4 KiB away from the windows held. The outputs
  // are served earliest in the file first, so they read one stretch of it: the walk of the block
  // headers ahead (as far as a sparse track's next block: a subtitle line every 2 s of an 8 Mb/s
  // file is 2 MB on), the frames behind it. Windows that hold all of that let each byte be read
  // once, in reads of 256 KiB; with fewer the frames walked over are read twice, and more hold
  // memory for nothing (README, benchmarks). Full windows everywhere would make the sparse walks
  // slow: the cluster index of a file without cues reads 4 KiB at each cluster.
  static constexpr ULONG kDefaultWindowBytes = 256 * 1024;
  static constexpr size_t kDefaultWindowCount = 10;
  static constexpr ULONG kDefaultFirstFillBytes = 4 * 1024;
  // The memory page the window buffers are laid out against (Window::bytes).
  static constexpr size_t kPageBytes = 4096;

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

  // While set, stepping past the end of a window (over frames no one reads) is not reading that
  // goes on: each such read fills only a first part. For the reads of a repositioning.
  void SetSparse(bool sparse) { m_sparse = sparse; }

  const Counters& counters() const { return m_counters; }

 private:
  struct Window {
    LONGLONG start = 0;
    ULONG valid = 0;         // bytes held from `start`; 0 for an empty window
    ULONG reach = 0;         // what its fill planned to read (before a window held further on cut it)
    ULONG capacity = 0;      // bytes allocated: the first part, or the whole window once a fill needs it
    uint64_t lastUse = 0;    // the use clock at the last hit or fill
    // The bytes from `start`, inside `storage`. They stand at the same place within a memory page
    // as `start` within a file page: the kernel's copy into a buffer whose offset within its
    // page differs from the file's by a few bytes was measured five times slower (reads of a
    // whole file at 4 KiB-aligned offsets into a buffer 16 bytes past a page: 0.46 s of copying
    // instead of 0.09 s).
    BYTE* bytes = nullptr;
    std::unique_ptr<BYTE[]> storage;  // capacity and two pages: one to align, one to offset
    void PlaceFor(LONGLONG position);
  };
  // Where and how much one fill reads.
  struct Fill {
    LONGLONG start = 0;
    ULONG bytes = 0;
    ULONG reach = 0;  // `bytes` before a window held further on cut it: the next step grows from it
  };

  // Copies `out` from any window that holds all of it; false when none does.
  bool CopyFromWindow(LONGLONG position, std::span<BYTE> out);
  // The window to refill for a read at `position`: an empty one, else the one furthest back of
  // those wholly behind `position`, else the least recently used. Reading goes forward: what lies
  // behind has been read, while the windows just filled by a walk ahead of the frames (a sparse
  // track looking for its next block) are still to be read; least recently used alone threw
  // those away first.
  Window* WindowToRefill(LONGLONG position);
  // Gives `window` room for `bytes`; false when there is no memory for it.
  bool Reserve(Window& window, ULONG bytes);
  // Reads of nothing and of half a window or more go to the source as they are; so do reads of
  // frame size (half the first part or more) away from every window.
  bool WorthAWindow(LONGLONG position, size_t length) const {
    if (m_windows.empty() || length == 0) return false;
    if (length < m_firstFillBytes / 2) return true;
    return length < m_windowBytes / 2 && GoesOn(position);
  }
  // Whether reading at `position` goes on from a window held: it lies in one or at its end, or
  // (unless reading is sparse) at most half a window past its end (over the frames of other
  // tracks, which the walk steps over and their outputs read next).
  bool GoesOn(LONGLONG position) const { return GoesOnFrom(position) != nullptr; }
  // The window that reading at `position` goes on from (the one it lies in, else the one whose
  // end it steps over last), or null.
  const Window* GoesOnFrom(LONGLONG position) const;
  // Copies the start of `out` from a window holding `position` (not all of it: CopyFromWindow
  // found none for that); the number of bytes copied, 0 when no window holds `position`.
  size_t CopyHeldStart(LONGLONG position, std::span<BYTE> out);
  // Where and how much a fill for a read of `length` at `position` reads. Where reading goes on,
  // a whole window (four times what the window it goes on from reached, when it goes on from the
  // very end of a smaller one), from the end of the window it goes on from (the bytes in between
  // too, so that windows follow each other without gaps or overlaps) when the read fits there,
  // but not into a window held further on when the read fits before it. Elsewhere the first
  // part, from `position`. Always enough for the read.
  Fill PlanFill(LONGLONG position, size_t length) const;

  ULONG m_windowBytes;
  ULONG m_firstFillBytes;
  std::vector<Window> m_windows;
  size_t m_last = 0;     // the window of the last hit or fill: most reads follow it
  uint64_t m_clock = 0;  // counts uses, for the least-recently-used choice
  bool m_sparse = false;
  Counters m_counters;
};

template <typename ReadAt>
HRESULT ReadWindowCache::Read(LONGLONG position, std::span<BYTE> out, ReadAt&& readAt) {
  // Most reads are single header bytes from the window of the read before: answered here.
  if (!m_windows.empty() && !out.empty()) {
    Window& last = m_windows[m_last];
    if (position >= last.start && static_cast<uint64_t>(position - last.start) + out.size() <= last.valid) {
      const BYTE* from = last.bytes + (position - last.start);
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
  if (WorthAWindow(position, out.size())) {
    // A read that runs past the end of the window holding its start takes that part from there
    // and the rest as a read of its own: from the window that follows, or a fill at the end. (At
    // most one step per window held: each starts where a window ends.)
    if (const size_t held = CopyHeldStart(position, out))
      return Read(position + static_cast<LONGLONG>(held), out.subspan(held), readAt);
    const LONGLONG at = position;
    const std::span<BYTE> rest = out;
    Window* window = WindowToRefill(position);
    const Fill fill = PlanFill(at, rest.size());
    if (window && Reserve(*window, fill.bytes)) {
      window->PlaceFor(fill.start);
      ULONG read = 0;
      HRESULT hr = readAt(fill.start, std::span<BYTE>(window->bytes, fill.bytes), &read);
      if (SUCCEEDED(hr)) {
        if (read > fill.bytes) read = fill.bytes;  // a source that claims more never widens a window
        ++m_counters.fills;
        window->start = fill.start;
        window->valid = read;
        window->reach = fill.reach;
        window->lastUse = ++m_clock;
        m_last = static_cast<size_t>(window - m_windows.data());
        const size_t offset = static_cast<size_t>(at - fill.start);
        const size_t available = read > offset ? read - offset : 0;
        const size_t copied = available < rest.size() ? available : rest.size();
        if (copied) std::memcpy(rest.data(), window->bytes + offset, copied);
        return copied == rest.size() ? S_OK : S_FALSE;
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
