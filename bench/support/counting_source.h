// A media source for benchmarks: it takes every sample the core delivers, adds up its bytes and
// lets it go. A stream holds at most 2 samples until the pull loop takes them (held = 0), a
// subtitle stream 1 (the answer to the request waiting, nothing ahead), as the media source's
// streams do.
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
    int limit = 2;  // what it holds at most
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
  LONG NeedsMoreSamples(DWORD trackNumber) override { return tracks[trackNumber].held < tracks[trackNumber].limit ? 1 : 0; }
  BOOL IsStreamSelected(DWORD) override { return TRUE; }
  void ReportError(HRESULT) override {}
};

// Delivers every output of `core` from where it stands to its end, the samples going to
// `source`: a request at a time to the output whose walk stands earliest in the file, as the
// media source's data operation serves its streams, so that the outputs read the file together
// (served in turn by sample counts, a 47-per-second audio track and a 30-per-second video track
// drift far apart and the file is read in stretches, some twice). The first failed request's
// code, else S_OK.
inline HRESULT PullEveryOutput(CQzMkvDmxCore& core, CountingSource& source) {
  for (;;) {
    CQzMkvDmxOutputPin* earliest = nullptr;
    uint64_t earliestAt = 0;
    for (int i = 0; i < core.GetOutputCount(); ++i) {
      CQzMkvDmxOutputPin* output = core.GetOutput(i);
      if (source.tracks[output->TrackNumber()].ended) continue;
      const uint64_t at = core.FilePositionOf(output);
      if (!earliest || at < earliestAt) {
        earliest = output;
        earliestAt = at;
      }
    }
    if (!earliest) return S_OK;
    CountingSource::Track& track = source.tracks[earliest->TrackNumber()];
    track.held = 0;  // the player took what the stream held
    track.limit = earliest->Kind() == kOutputSubtitle ? 1 : 2;
    HRESULT hr = core.ServeSampleRequest(earliest);
    if (FAILED(hr)) return hr;
  }
}

}  // namespace bench_support
