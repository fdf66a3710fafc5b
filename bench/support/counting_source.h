// A media source for benchmarks: it takes every sample the core delivers, adds up its bytes and
// lets it go. A stream holds at most 2 samples until the pull loop takes them (held = 0), as a
// player's streams do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "platform/win32.h"

namespace bench_support {

class CountingSource final : public MKVSourceDelivery {
 public:
  struct Track {
    int held = 0;
    bool ended = false;
  };
  uint64_t samples = 0;
  uint64_t bytes = 0;
  std::map<DWORD, Track> tracks;

  CountingSource() { m_state = STATE_STARTED; }

  HRESULT DeliverSample(DWORD trackNumber, IMFSample* sample) override {
    DWORD length = 0;
    sample->GetTotalLength(&length);
    ++samples;
    bytes += length;
    ++TrackOf(trackNumber).held;
    return S_OK;
  }
  HRESULT EndOfStream(DWORD trackNumber) override {
    TrackOf(trackNumber).ended = true;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD trackNumber) override { return TrackOf(trackNumber).held < 2 ? 1 : 0; }
  BOOL IsStreamSelected(DWORD) override { return TRUE; }
  void ReportError(HRESULT) override {}

  // The calls for one sample name the same track: the last one looked up is kept (map entries
  // never move), so that the counting costs next to nothing beside the core.
  Track& TrackOf(DWORD trackNumber) {
    if (!m_last || m_lastNumber != trackNumber) {
      m_last = &tracks[trackNumber];
      m_lastNumber = trackNumber;
    }
    return *m_last;
  }

 private:
  Track* m_last = nullptr;
  DWORD m_lastNumber = 0;
};

// Delivers every output of `core` from where it stands to its end, the samples going to
// `source`: a request at a time to the output whose walk stands earliest in the file, as the
// media source's data operation serves its streams, so that the outputs read the file together
// (served in turn by sample counts, a 47-per-second audio track and a 30-per-second video track
// drift far apart and the file is read in stretches, some twice). The first failed request's
// code, else S_OK.
inline HRESULT PullEveryOutput(CQzMkvDmxCore& core, CountingSource& source) {
  std::vector<CQzMkvDmxOutputPin*> live;
  for (int i = 0; i < core.GetOutputCount(); ++i)
    if (!source.tracks[core.GetOutput(i)->TrackNumber()].ended) live.push_back(core.GetOutput(i));
  for (;;) {
    CQzMkvDmxOutputPin* earliest = core.EarliestInFile(live);
    if (!earliest) return S_OK;
    CountingSource::Track& track = source.TrackOf(earliest->TrackNumber());
    track.held = 0;  // the player took what the stream held
    HRESULT hr = core.ServeSampleRequest(earliest);
    if (FAILED(hr)) return hr;
    if (track.ended) live.erase(std::find(live.begin(), live.end(), earliest));
  }
}

}  // namespace bench_support
