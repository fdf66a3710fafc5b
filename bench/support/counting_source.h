// A media source for benchmarks: it takes every sample the core delivers, adds up its bytes and
// lets it go. A stream holds at most 2 samples until the pull loop takes them (held = 0), as a
// player's streams do.
#pragma once

#include <cstdint>
#include <map>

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
    ++tracks[trackNumber].held;
    return S_OK;
  }
  HRESULT EndOfStream(DWORD trackNumber) override {
    tracks[trackNumber].ended = true;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD trackNumber) override { return tracks[trackNumber].held < 2 ? 1 : 0; }
  BOOL IsStreamSelected(DWORD) override { return TRUE; }
  void ReportError(HRESULT) override {}
};

// Delivers every output of `core` from where it stands to its end, one request per output in
// turn, the samples going to `source`. The first failed request's code, else S_OK.
inline HRESULT PullEveryOutput(CQzMkvDmxCore& core, CountingSource& source) {
  for (bool any = true; any;) {
    any = false;
    for (int i = 0; i < core.GetOutputCount(); ++i) {
      CQzMkvDmxOutputPin* output = core.GetOutput(i);
      CountingSource::Track& track = source.tracks[output->TrackNumber()];
      if (track.ended) continue;
      any = true;
      track.held = 0;  // the player took what the stream held
      HRESULT hr = core.ServeSampleRequest(output);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace bench_support
