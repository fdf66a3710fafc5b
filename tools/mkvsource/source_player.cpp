#include "source_player.h"

#include <algorithm>
#include <set>

#include "host.h"

namespace mkvtool {
namespace {

using platform::ComPtr;
using Clock = std::chrono::steady_clock;

// The event's value as an object of interface I (riid), or null when it holds none.
template <class I>
ComPtr<I> ObjectOf(IMFMediaEvent* event, REFIID riid) {
  ComPtr<I> object;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (event && SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN && value.punkVal)
    value.punkVal->QueryInterface(riid, reinterpret_cast<void**>(&object));
  PropVariantClear(&value);
  return object;
}

// The event's value as a stream, for MENewStream and MEUpdatedStream.
ComPtr<IMFMediaStream> StreamOf(IMFMediaEvent* event) { return ObjectOf<IMFMediaStream>(event, IID_IMFMediaStream); }

std::optional<LONGLONG> PositionOf(IMFMediaEvent* event) {
  std::optional<LONGLONG> position;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (event && SUCCEEDED(event->GetValue(&value)) && value.vt == VT_I8) position = value.hVal.QuadPart;
  PropVariantClear(&value);
  return position;
}

// The event's value as a sample, for MEMediaSample.
ComPtr<IMFSample> SampleOf(IMFMediaEvent* event) { return ObjectOf<IMFSample>(event, IID_IMFSample); }

// What an event of the source that a loop does not handle itself means for the loop: an
// MEError fails it, except MF_E_END_OF_STREAM (a request made after the last sample, before its
// end-of-stream event arrived); any other event fails it with a failed status.
HRESULT OutcomeOfOtherSourceEvent(const PumpedEvent& event) {
  if (event.type == MEError) {
    if (event.status == MF_E_END_OF_STREAM) return S_OK;
    return FAILED(event.status) ? event.status : E_FAIL;
  }
  return FAILED(event.status) ? event.status : S_OK;
}

}  // namespace

SourcePlayer::SourcePlayer(ComPtr<IMFMediaSource> source, std::string createdBy)
    : m_source(std::move(source)), m_createdBy(std::move(createdBy)) {
  m_pump.SetYieldsBeforeWaiting(EventWaitYields());
  m_pump.SetUsableCores(UsableCores());
}

SourcePlayer::~SourcePlayer() { Close(); }

HRESULT SourcePlayer::Describe(MediaDescription& description) {
  HRESULT hr = DescribeSource(m_source.Get(), description);
  description.createdBy = m_createdBy;
  return hr;
}

HRESULT SourcePlayer::Select(const std::vector<unsigned>& streams) {
  HRESULT hr = S_OK;
  if (!m_pd && FAILED(hr = m_source->CreatePresentationDescriptor(&m_pd))) return hr;
  DWORD count = 0;
  if (FAILED(hr = m_pd->GetStreamDescriptorCount(&count))) return hr;
  for (unsigned index : streams)
    if (index >= count) return E_INVALIDARG;
  for (DWORD i = 0; i < count; ++i) {
    bool wanted = streams.empty();
    for (unsigned index : streams) wanted = wanted || index == i;
    hr = wanted ? m_pd->SelectStream(i) : m_pd->DeselectStream(i);
    if (FAILED(hr)) return hr;
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> sd;
    DWORD id = 0;
    if (SUCCEEDED(m_pd->GetStreamDescriptorByIndex(i, &selected, &sd)) && SUCCEEDED(sd->GetStreamIdentifier(&id)))
      m_indexOfTrack[id] = i;
  }
  return S_OK;
}

HRESULT SourcePlayer::StartAt(LONGLONG position) {
  HRESULT hr = S_OK;
  if (!m_listening) {
    if (FAILED(hr = m_pump.Listen(m_source.Get(), m_sourceGenerator))) return hr;
    m_listening = true;
  }
  for (auto& [number, stream] : m_streams) stream.ended = false;
  PROPVARIANT start;
  PropVariantInit(&start);
  start.vt = VT_I8;
  start.hVal.QuadPart = position;
  return m_source->Start(m_pd.Get(), &GUID_NULL, &start);
}

HRESULT SourcePlayer::NextEvent(PumpedEvent& event) {
  return m_pump.Next(std::chrono::duration_cast<std::chrono::milliseconds>(kEventTimeout), event)
             ? S_OK
             : HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

HRESULT SourcePlayer::OnStreamAnnounced(const PumpedEvent& event, Stream*& entry) {
  entry = nullptr;
  if (FAILED(event.status)) return event.status;
  ComPtr<IMFMediaStream> stream = StreamOf(event.event.Get());
  if (!stream) return E_UNEXPECTED;
  for (auto& [number, known] : m_streams)
    if (known.stream.Get() == stream.Get()) {
      entry = &known;
      return S_OK;
    }
  // A stream met for the first time: learn its identifier and listen to it.
  Stream added;
  added.stream = stream;
  ComPtr<IMFStreamDescriptor> sd;
  HRESULT hr = stream->GetStreamDescriptor(&sd);
  if (SUCCEEDED(hr)) hr = sd->GetStreamIdentifier(&added.track);
  if (FAILED(hr)) return hr;
  auto index = m_indexOfTrack.find(added.track);
  added.index = index != m_indexOfTrack.end() ? index->second : 0;
  size_t number = 0;
  if (FAILED(hr = m_pump.Listen(stream.Get(), number))) return hr;
  entry = &(m_streams[number] = added);
  return S_OK;
}

HRESULT SourcePlayer::RecordOf(const PumpedEvent& event, const Stream& stream, SampleRecord& record,
                               bool checksum) {
  ComPtr<IMFSample> sample = SampleOf(event.event.Get());
  if (!sample) return E_UNEXPECTED;
  record = SampleRecord{};
  record.stream = stream.index;
  record.track = stream.track;
  return ReadSample(sample.Get(), record, checksum);
}

HRESULT SourcePlayer::Play(const PlayRequest& request, SampleSink& sink) {
  HRESULT hr = Select(request.streams);
  if (FAILED(hr)) return hr;
  // Each sample brings the request for the next one (see RequestAfterEachSample) until Play ends.
  struct Requesting {
    EventPump& pump;
    explicit Requesting(EventPump& p) : pump(p) { pump.RequestAfterEachSample(true); }
    ~Requesting() { pump.RequestAfterEachSample(false); }
  } requesting(m_pump);
  if (FAILED(hr = StartAt(request.start.value_or(0)))) return hr;

  // The presentation has ended once the source says so and every stream has sent its end of
  // stream: the source's and the streams' events come in no fixed order between them, so the last
  // samples may still be on their way when MEEndOfPresentation arrives.
  std::set<Stream*> playing;
  bool presentationEnded = false;
  while (!presentationEnded || !playing.empty()) {
    PumpedEvent event;
    if (FAILED(hr = NextEvent(event))) return hr;
    if (event.generator == m_sourceGenerator) {
      switch (event.type) {
        case MENewStream:
        case MEUpdatedStream: {
          Stream* stream = nullptr;
          if (FAILED(hr = OnStreamAnnounced(event, stream))) return hr;
          if (!stream->ended) playing.insert(stream);
          break;
        }
        case MEEndOfPresentation:
          if (FAILED(event.status)) return event.status;
          presentationEnded = true;
          break;
        default:
          if (FAILED(hr = OutcomeOfOtherSourceEvent(event))) return hr;
          break;
      }
      continue;
    }
    auto found = m_streams.find(event.generator);
    if (found == m_streams.end()) continue;
    Stream& stream = found->second;
    if (FAILED(event.status)) return event.status;
    switch (event.type) {
      case MEStreamStarted:
      case MEStreamSeeked:
        for (int i = 0; i < kRequestsAhead; ++i) stream.stream->RequestSample(nullptr);
        break;
      case MEMediaSample: {
        SampleRecord record;
        if (FAILED(hr = RecordOf(event, stream, record, request.checksums))) return hr;
        sink.OnSample(record);
        if (!event.nextRequested && !stream.ended) stream.stream->RequestSample(nullptr);
        break;
      }
      case MEEndOfStream:
        stream.ended = true;
        playing.erase(&stream);
        break;
      default:
        break;
    }
  }
  return S_OK;
}

HRESULT SourcePlayer::Seek(LONGLONG target, SeekOutcome& outcome) {
  outcome = SeekOutcome{};
  outcome.target = target;
  HRESULT hr = S_OK;
  if (!m_pd && FAILED(hr = Select({}))) return hr;
  const size_t selected = m_indexOfTrack.size();  // every stream is selected for seeks

  const auto begin = Clock::now();
  if (FAILED(hr = StartAt(target))) return hr;
  // The events of the source and of its streams come in no fixed order between them: a stream
  // may report its seek before the source does. Each stream is done at its first sample or end.
  std::map<size_t, SeekOutcome::FirstSample> done;  // by generator
  // A stream's samples and end count from its MEStreamSeeked (or MEStreamStarted) on: an end of
  // stream queued before the seek, behind the sample that ended the last seek, is not this one's.
  std::set<size_t> restarted;
  bool sourceAnswered = false;
  auto finish = [&](size_t generator, const Stream& stream, std::optional<SampleRecord> sample) {
    if (done.count(generator)) return;
    done[generator] = {stream.index, stream.track, sample};
    outcome.tookMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  };
  while (!sourceAnswered || done.size() < selected) {
    PumpedEvent event;
    if (FAILED(hr = NextEvent(event))) return hr;
    if (event.generator == m_sourceGenerator) {
      switch (event.type) {
        case MENewStream:
        case MEUpdatedStream: {
          Stream* stream = nullptr;
          if (FAILED(hr = OnStreamAnnounced(event, stream))) return hr;
          break;
        }
        case MESourceStarted:
        case MESourceSeeked:
          if (FAILED(event.status)) return event.status;
          outcome.reached = PositionOf(event.event.Get());
          sourceAnswered = true;
          break;
        default:
          if (FAILED(hr = OutcomeOfOtherSourceEvent(event))) return hr;
          break;
      }
      continue;
    }
    auto found = m_streams.find(event.generator);
    if (found == m_streams.end()) continue;
    Stream& stream = found->second;
    if (FAILED(event.status)) return event.status;
    switch (event.type) {
      case MEStreamStarted:
      case MEStreamSeeked:
        restarted.insert(event.generator);
        stream.stream->RequestSample(nullptr);
        break;
      case MEMediaSample: {
        if (!restarted.count(event.generator)) break;
        SampleRecord record;
        if (FAILED(hr = RecordOf(event, stream, record))) return hr;
        finish(event.generator, stream, record);
        break;
      }
      case MEEndOfStream:
        stream.ended = true;
        if (restarted.count(event.generator)) finish(event.generator, stream, std::nullopt);
        break;
      default:
        break;
    }
  }
  for (auto& [number, first] : done) outcome.streams.push_back(first);
  std::sort(outcome.streams.begin(), outcome.streams.end(),
            [](const auto& a, const auto& b) { return a.stream < b.stream; });
  return S_OK;
}

HRESULT SourcePlayer::Close() {
  if (m_closed || !m_source) return S_OK;
  m_closed = true;
  // Stop, and wait for the source to say so, unless it was never started.
  if (m_listening && SUCCEEDED(m_source->Stop())) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    PumpedEvent event;
    while (Clock::now() < deadline && m_pump.Next(std::chrono::milliseconds(100), event))
      if (event.generator == m_sourceGenerator && event.type == MESourceStopped) break;
  }
  const HRESULT hr = m_source->Shutdown();
  // Shutdown ends every pending BeginGetEvent with MF_E_SHUTDOWN on a work queue thread; a
  // player lets those callbacks finish before it lets go of the platform.
  m_pump.WaitForListenersToEnd(std::chrono::seconds(5));
  return hr;
}

}  // namespace mkvtool
