#include "reader_player.h"

// The Source Reader's header needs the platform's Media Foundation declarations first.
#include <mfreadwrite.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace mkvtool {
namespace {

using platform::ComPtr;
using Clock = std::chrono::steady_clock;

class ReaderPlayer final : public Player {
 public:
  ReaderPlayer(ComPtr<IMFMediaSource> source, ComPtr<IMFSourceReader> reader, std::string createdBy)
      : m_source(std::move(source)), m_reader(std::move(reader)), m_createdBy(std::move(createdBy)) {}
  ~ReaderPlayer() override { Close(); }

  std::string CreatedBy() const override { return m_createdBy; }

  HRESULT Describe(MediaDescription& description) override {
    HRESULT hr = DescribeSource(m_source.Get(), description);
    description.createdBy = m_createdBy;
    if (SUCCEEDED(hr)) {
      m_tracks.clear();
      for (const StreamDescription& s : description.streams) m_tracks.push_back(s.track);
    }
    return hr;
  }

  HRESULT Play(const PlayRequest& request, SampleSink& sink) override {
    HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    std::set<DWORD> open;  // selected streams that have not ended
    for (DWORD i = 0; i < m_tracks.size(); ++i) {
      const bool wanted = request.streams.empty() ||
                          std::find(request.streams.begin(), request.streams.end(), i) != request.streams.end();
      if (FAILED(hr = m_reader->SetStreamSelection(i, wanted ? TRUE : FALSE))) return hr;
      if (wanted) open.insert(i);
    }
    if (request.start && FAILED(hr = SetPosition(*request.start))) return hr;
    while (!open.empty()) {
      DWORD index = 0, flags = 0;
      LONGLONG timestamp = 0;
      ComPtr<IMFSample> sample;
      hr = m_reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &index, &flags, &timestamp, &sample);
      if (FAILED(hr)) return hr;
      if (flags & MF_SOURCE_READERF_ERROR) return E_FAIL;
      if (sample) {
        SampleRecord record;
        record.stream = index;
        record.track = index < m_tracks.size() ? m_tracks[index] : 0;
        if (FAILED(hr = ReadSample(sample.Get(), record, request.checksums))) return hr;
        sink.OnSample(record);
      }
      // Once every stream has ended the reader keeps answering end of stream, with any index.
      if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) && open.erase(index) == 0) break;
    }
    return S_OK;
  }

  HRESULT Seek(LONGLONG target, SeekOutcome& outcome) override {
    outcome = SeekOutcome{};
    outcome.target = target;
    HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, TRUE))) return hr;
    const auto begin = Clock::now();
    if (FAILED(hr = SetPosition(target))) return hr;
    for (DWORD i = 0; i < m_tracks.size(); ++i) {
      SeekOutcome::FirstSample first{i, m_tracks[i], std::nullopt};
      for (;;) {
        DWORD index = 0, flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> sample;
        if (FAILED(hr = m_reader->ReadSample(i, 0, &index, &flags, &timestamp, &sample))) return hr;
        if (flags & MF_SOURCE_READERF_ERROR) return E_FAIL;
        if (sample) {
          SampleRecord record;
          record.stream = i;
          record.track = m_tracks[i];
          if (FAILED(hr = ReadSample(sample.Get(), record))) return hr;
          first.sample = record;
          break;
        }
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
      }
      outcome.streams.push_back(first);
    }
    outcome.tookMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    return S_OK;
  }

  HRESULT Close() override {
    if (!m_source) return S_OK;
    m_reader.Reset();
    const HRESULT hr = m_source->Shutdown();
    m_source.Reset();
    return hr;
  }

 private:
  HRESULT Prepare() {
    if (!m_tracks.empty()) return S_OK;
    MediaDescription description;
    return Describe(description);
  }

  // A position set before the first read holds: the source reports a start from stopped with
  // MESourceStarted and that position, which the reader keeps.
  HRESULT SetPosition(LONGLONG position) {
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I8;
    value.hVal.QuadPart = position;
    return m_reader->SetCurrentPosition(GUID_NULL, value);
  }

  ComPtr<IMFMediaSource> m_source;
  ComPtr<IMFSourceReader> m_reader;
  std::string m_createdBy;
  std::vector<DWORD> m_tracks;  // stream identifier by stream index
};

}  // namespace

HRESULT CreateReaderPlayer(ComPtr<IMFMediaSource> source, std::string createdBy, std::unique_ptr<Player>& player) {
  ComPtr<IMFSourceReader> reader;
  const HRESULT hr = MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, &reader);
  if (FAILED(hr)) return hr;
  player = std::make_unique<ReaderPlayer>(source, reader, std::move(createdBy));
  return S_OK;
}

}  // namespace mkvtool
