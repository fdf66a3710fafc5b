// A media source for delivery tests: implements the delivery entry points over a table of tracks
// and keeps, for every sample handed over, what a stream would pass on (time, duration, flags and
// the bytes). NeedsMoreSamples answers like a stream that holds its samples until the test takes
// them, when a limit is set.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mkv/demux/mkvsourcedelivery.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace demux_test {

struct DeliveredSample {
  LONGLONG time = 0;
  LONGLONG duration = 0;
  UINT32 cleanPoint = 0;
  UINT32 discontinuity = 0;
  DWORD bufferCount = 0;
  std::vector<BYTE> bytes;
  LONGLONG end() const { return time + duration; }
};

class RecordingSource final : public MKVSourceDelivery {
 public:
  struct Track {
    BOOL selected = TRUE;
    std::vector<DeliveredSample> samples;
    int endOfStreamCount = 0;
    // With a limit, NeedsMoreSamples is 0 once `held` samples reach it (a stream holding two).
    int limit = 0;
    int held = 0;
  };

  explicit RecordingSource(MKVSourceState state = STATE_STARTED) { m_state = state; }

  Track& AddTrack(DWORD trackNumber) { return m_tracks[trackNumber]; }
  Track* Find(DWORD trackNumber) {
    auto it = m_tracks.find(trackNumber);
    return it == m_tracks.end() ? nullptr : &it->second;
  }
  Track& operator[](DWORD trackNumber) { return m_tracks[trackNumber]; }

  HRESULT DeliverSample(DWORD trackNumber, IMFSample* sample) override {
    Track* t = Find(trackNumber);
    if (!t) return E_UNEXPECTED;
    if (refuseSamples) return E_FAIL;
    DeliveredSample s;
    sample->GetSampleTime(&s.time);
    sample->GetSampleDuration(&s.duration);
    sample->GetUINT32(MFSampleExtension_CleanPoint, &s.cleanPoint);
    sample->GetUINT32(MFSampleExtension_Discontinuity, &s.discontinuity);
    sample->GetBufferCount(&s.bufferCount);
    platform::ComPtr<IMFMediaBuffer> buffer;
    if (s.bufferCount && SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
        s.bytes.assign(data, data + length);
        buffer->Unlock();
      }
    }
    t->samples.push_back(std::move(s));
    ++t->held;
    return S_OK;
  }
  HRESULT EndOfStream(DWORD trackNumber) override {
    if (Track* t = Find(trackNumber)) ++t->endOfStreamCount;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD trackNumber) override {
    Track* t = Find(trackNumber);
    if (!t) return static_cast<LONG>(E_UNEXPECTED);
    return t->limit == 0 || t->held < t->limit ? 1 : 0;
  }
  BOOL IsStreamSelected(DWORD trackNumber) override {
    Track* t = Find(trackNumber);
    return t ? t->selected : FALSE;
  }
  void ReportError(HRESULT status) override {
    if (m_state != STATE_SHUTDOWN) errors.push_back(status);
  }

  std::vector<HRESULT> errors;
  bool refuseSamples = false;

 private:
  std::map<DWORD, Track> m_tracks;
};

}  // namespace demux_test
