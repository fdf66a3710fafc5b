// What the demux core and its outputs know of the media source that owns them: five delivery
// entry points and the source's state value. The media source (MKVSource) derives from
// MKVSourceDelivery and implements the entry points on top of its streams; the core holds a
// plain, non-owning pointer to it. Nothing else of the source is visible to the core.
#pragma once

#include <atomic>

#include "mkv/ebml/mkvtrack.h"
#include "platform/win32.h"

struct IMFSample;

// The source's states, a numbering shared by the source and the core.
enum MKVSourceState : int {
  STATE_INVALID = 0,
  STATE_OPENING = 1,
  STATE_STOPPED = 2,
  STATE_PAUSED = 3,
  STATE_STARTED = 4,
  STATE_SHUTDOWN = 5,
};

// The track number by which an output addresses its stream: the low 32 bits of its track's
// TrackNumber, or this value for an output without a track record.
constexpr DWORD kNoTrackNumber = 0xFFFFFFFFu;

inline DWORD DeliveryTrackNumber(const CMkvTrackEntry* track) {
  return track ? static_cast<DWORD>(track->TrackNumber.value) : kNoTrackNumber;
}

class MKVSourceDelivery {
 public:
  // The source's state. The source writes it under its own lock; the core and its outputs read it
  // without one and stop taking blocks from the file once it reads STATE_STOPPED. A stop that lands
  // while an output reads is seen at that output's next check. (Atomic, so that unlocked read is a
  // well-defined one; no ordering beyond the value itself is implied.)
  std::atomic<MKVSourceState> m_state{STATE_INVALID};

  // Hands a sample of the track to its stream, which takes its own reference. E_UNEXPECTED when the
  // source has no stream for the track.
  virtual HRESULT DeliverSample(DWORD trackNumber, IMFSample* sample) = 0;
  // The track has no further samples until the next seek. Always S_OK, also for an unknown track.
  virtual HRESULT EndOfStream(DWORD trackNumber) = 0;
  // Nonzero while the track's stream wants another block. E_UNEXPECTED (nonzero, so also "more")
  // when the source has no stream for the track.
  virtual LONG NeedsMoreSamples(DWORD trackNumber) = 0;
  // Whether the track's stream is selected; FALSE for an unknown track. Gates a whole request.
  virtual BOOL IsStreamSelected(DWORD trackNumber) = 0;
  // Raises a failure of the delivery as an MEError event (nothing once the source is shut down).
  virtual void ReportError(HRESULT status) = 0;

  bool IsStopped() const { return m_state.load(std::memory_order_relaxed) == STATE_STOPPED; }

 protected:
  MKVSourceDelivery() = default;
  MKVSourceDelivery(const MKVSourceDelivery&) = delete;
  MKVSourceDelivery& operator=(const MKVSourceDelivery&) = delete;
  ~MKVSourceDelivery() = default;  // the source is never destroyed through the core's pointer
};
