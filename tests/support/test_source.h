// A media source for tests of the demux core: it implements the delivery entry points over a
// table of streams keyed by track number, with the source's own lookup rules (DeliverSample,
// NeedsMoreSamples and IsStreamSelected find a stream by the low 8 bits of the number, EndOfStream
// by all 32), and records what the core hands it. It never touches the samples themselves.
#pragma once

#include <map>
#include <vector>

#include "mkv/demux/mkvsourcedelivery.h"

namespace test_support {

class TestSource final : public MKVSourceDelivery {
 public:
  struct Track {
    BOOL selected = TRUE;
    LONG wantsMore = 1;            // what NeedsMoreSamples answers
    std::vector<IMFSample*> samples;  // as handed over, not referenced
    int endOfStreamCount = 0;
  };

  explicit TestSource(MKVSourceState state = STATE_STARTED) { m_state = state; }

  Track& AddTrack(DWORD trackNumber) { return m_tracks[trackNumber]; }
  // The first stream (in track number order) whose key equals the low 8 bits of the number.
  Track* Find(DWORD trackNumber) {
    for (auto& [number, track] : m_tracks)
      if ((number & 0xFF) == (trackNumber & 0xFF)) return &track;
    return nullptr;
  }
  Track* FindExact(DWORD trackNumber) {
    auto it = m_tracks.find(trackNumber);
    return it == m_tracks.end() ? nullptr : &it->second;
  }

  HRESULT DeliverSample(DWORD trackNumber, IMFSample* sample) override {
    Track* t = Find(trackNumber);
    if (!t) return E_UNEXPECTED;
    t->samples.push_back(sample);
    return S_OK;
  }
  HRESULT EndOfStream(DWORD trackNumber) override {
    if (Track* t = FindExact(trackNumber)) ++t->endOfStreamCount;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD trackNumber) override {
    Track* t = Find(trackNumber);
    return t ? t->wantsMore : static_cast<LONG>(E_UNEXPECTED);
  }
  BOOL IsStreamSelected(DWORD trackNumber) override {
    Track* t = Find(trackNumber);
    return t ? t->selected : FALSE;
  }
  void ReportError(HRESULT status) override {
    if (m_state != STATE_SHUTDOWN) errors.push_back(status);
  }

  std::vector<HRESULT> errors;

 private:
  std::map<DWORD, Track> m_tracks;
};

}  // namespace test_support
