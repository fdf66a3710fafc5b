#include "mkv/mfsource/mkvsource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>

#include "common/diag/trace.h"
#include "common/mf/autolock.h"
#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/mfsource/mfinvariant.h"
#include "mkv/mfsource/mkvstream.h"
#include "mkv/mfsource/streamattributes.h"
#include "mkv/mfsource/streamreader.h"

using platform::ComPtr;

namespace {

// Exact comparison is enough: all six rates can be represented exactly as a float, so 0.25 matches
// while 1.5 is refused. GetSlowestRate and GetFastestRate return the two ends of this list and
// must change with it.
bool IsSupportedRate(float rate) {
  return rate == 0.0f || rate == 0.25f || rate == 0.5f || rate == 1.0f || rate == 2.0f || rate == 3.0f;
}

// Wraps a 64-bit number as VT_I8, used for the positions sent with events and for the start
// generation carried by an end-of-stream operation. The value owns no memory, so it needs no
// PropVariantClear.
PROPVARIANT PositionValue(LONGLONG position) {
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_I8;
  value.hVal.QuadPart = position;
  return value;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

MKVSource::MKVSource() : OpQueue<SourceOp>(m_lock), m_createMediaType(mftypes::BuildStreamType) {
  InitializeCriticalSection(&m_lock);
}

HRESULT MKVSource::CreateInstance(MKVSource** source) {
  if (!source) return E_POINTER;
  *source = nullptr;
  MKVSource* created = new (std::nothrow) MKVSource();
  if (!created) return E_OUTOFMEMORY;
  created->m_pCore = new (std::nothrow) CQzMkvDmxCore(created);
  // The core makes its input itself, and a core without one cannot open anything.
  const bool coreMade = created->m_pCore && created->m_pCore->GetInputPin();
  HRESULT hr = coreMade ? MFCreateEventQueue(&created->m_pEventQueue) : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    created->m_state = STATE_SHUTDOWN;  // nothing to shut down: no streams, no queue
    created->Release();
    return hr;
  }
  *source = created;
  return S_OK;
}

// Runs without the lock, since nobody holds a reference any more. A source that still has streams
// does not get here, because each stream holds a reference to it. The lock is deleted last, after
// everything that might still use it has been released.
MKVSource::~MKVSource() {
  if (m_state != STATE_SHUTDOWN) ShutdownLocked();
  delete m_pCore;
  ReleaseStreams();
  DeleteCriticalSection(&m_lock);
}

// ---- Opening -----------------------------------------------------------------------------------

HRESULT MKVSource::Open(IMFByteStream* byteStream, LPCWSTR /*url*/) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state != STATE_INVALID) return m_state == STATE_SHUTDOWN ? MF_E_SHUTDOWN : E_UNEXPECTED;

  m_pReader.Reset();
  HRESULT hr = CreateReader(byteStream);
  CQzMkvDmxInputPin* input = m_pCore ? m_pCore->GetInputPin() : nullptr;
  if (SUCCEEDED(hr)) {
    // Opening walks the segment's top-level elements and, without cues, every cluster's header:
    // it steps over what lies between them.
    m_pReader->SetSparseReading(true);
    hr = input ? input->Open(m_pReader.Get()) : E_OUTOFMEMORY;
    m_pReader->SetSparseReading(false);
    // Data that is no Matroska or WebM document, or that breaks off in its headers, is what the
    // resolver knows as a byte stream this handler cannot parse.
    if (FAILED(hr) && hr != E_OUTOFMEMORY && hr != MF_E_OPERATION_CANCELLED) hr = MF_E_CANNOT_PARSE_BYTESTREAM;
  }
  if (SUCCEEDED(hr)) {
    m_state = STATE_OPENING;
    hr = BuildStreams();
  }
  if (SUCCEEDED(hr)) hr = BuildPresentationDescriptor();
  // A cancelled open ends as cancelled, whatever the reads that failed made of it.
  int phase = kOpening;
  if (!m_openPhase.compare_exchange_strong(phase, SUCCEEDED(hr) ? kOpened : kOpenCancelled) &&
      phase == kOpenCancelled)
    hr = MF_E_OPERATION_CANCELLED;
  if (FAILED(hr)) {
    ShutdownLocked();
    return hr;
  }
  m_requestedState = STATE_STOPPED;
  return S_OK;
}

void MKVSource::CancelOpen() {
  int phase = kOpening;
  if (m_openPhase.compare_exchange_strong(phase, kOpenCancelled)) m_openCancelled.store(true);
}

HRESULT MKVSource::CreateReader(IMFByteStream* byteStream) {
  if (!byteStream) return E_POINTER;
  // The byte stream's own data, never a file named by its URL or origin: the two may differ.
  DWORD capabilities = 0;
  HRESULT hr = byteStream->GetCapabilities(&capabilities);
  if (FAILED(hr)) return hr;
  if (!(capabilities & MFBYTESTREAM_IS_SEEKABLE)) return MF_E_BYTESTREAM_NOT_SEEKABLE;
  StreamReader* reader = new (std::nothrow) StreamReader(byteStream);
  if (!reader) return E_OUTOFMEMORY;
  reader->SetCancelFlag(&m_openCancelled);
  m_pReader.Attach(reader);
  return S_OK;
}

HRESULT MKVSource::BuildStreams() {
  const int outputs = m_pCore->GetOutputCount();
  if (outputs < 1) return MF_E_INVALID_FILE_FORMAT;

  // An output whose types cannot be built gets no stream; the open fails only when none remains.
  HRESULT lastFailure = S_OK;
  for (int i = 0; i < outputs; ++i) {
    if (m_count == kMaxStreams) {
      Trace("\nMKVSource::BuildStreams: %d outputs, streams for the first %u", outputs,
            static_cast<unsigned>(kMaxStreams));
      break;
    }
    HRESULT hr = BuildStream(i);
    if (FAILED(hr)) {
      Trace("\nMKVSource::BuildStreams: output %d has no stream: 0x%08X", i, static_cast<unsigned>(hr));
      lastFailure = hr;
    }
  }
  if (m_count == 0) return FAILED(lastFailure) ? lastFailure : MF_E_INVALID_FILE_FORMAT;
  return S_OK;
}

HRESULT MKVSource::BuildStream(int outputIndex) {
  CQzMkvDmxOutputPin* output = m_pCore->GetOutput(outputIndex);
  if (!output) return E_UNEXPECTED;
  const DWORD trackNumber = output->TrackNumber();
  if (FindStream(trackNumber)) return S_OK;  // a second output for the same track number

  // The track's Media Foundation type; a track without one gets no stream.
  mftypes::StreamType streamType;
  HRESULT hr = output->track ? m_createMediaType(*output->track, streamType) : E_UNEXPECTED;
  if (hr != S_OK) {
    Trace("\nMKVSource::BuildStream: track %u has no Media Foundation type: 0x%08X", static_cast<unsigned>(trackNumber),
          static_cast<unsigned>(hr));
    return hr;
  }
  if (!streamType.type) return E_UNEXPECTED;
  IMFMediaType* type = streamType.type.Get();

  ComPtr<IMFStreamDescriptor> descriptor;
  hr = MFCreateStreamDescriptor(trackNumber, 1, &type, &descriptor);
  if (FAILED(hr)) return hr;
  ComPtr<IMFMediaTypeHandler> handler;
  hr = descriptor->GetMediaTypeHandler(&handler);
  if (SUCCEEDED(hr)) hr = handler->SetCurrentMediaType(type);
  if (SUCCEEDED(hr) && output->track) hr = mfsource::SetStreamAttributes(descriptor.Get(), *output->track, output->Kind());
  if (FAILED(hr)) return hr;
  output->sampleLayout = std::move(streamType.layout);

  ComPtr<MKVStream> stream;
  stream.Attach(new (std::nothrow) MKVStream(this, descriptor.Get(), hr, trackNumber));
  if (!stream) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    stream->Shutdown();
    return hr;
  }
  stream->SetSparse(output->Kind() == kOutputSubtitle);
  m_streams[m_count].stream = stream.Detach();
  m_streams[m_count].trackNumber = trackNumber;
  ++m_count;
  return S_OK;
}

HRESULT MKVSource::BuildPresentationDescriptor() {
  MKV_INVARIANT(!m_pPresentationDescriptor, "m_pPresentationDescriptor == NULL");
  MKV_INVARIANT(m_state == STATE_OPENING, "m_state == STATE_OPENING");
  if (m_pCore->GetOutputCount() == 0 || m_count == 0) return E_FAIL;

  // The descriptor covers exactly the streams built, in table order.
  std::array<ComPtr<IMFStreamDescriptor>, kMaxStreams> descriptors;
  std::array<IMFStreamDescriptor*, kMaxStreams> raw{};
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i) {
    hr = m_streams[i].stream->GetStreamDescriptor(&descriptors[i]);
    raw[i] = descriptors[i].Get();
  }
  if (SUCCEEDED(hr)) hr = MFCreatePresentationDescriptor(m_count, raw.data(), &m_pPresentationDescriptor);
  if (FAILED(hr)) return hr;

  hr = SelectDefaultStreams();
  if (SUCCEEDED(hr)) hr = SetPresentationAttributes();
  if (FAILED(hr)) return hr;

  LONGLONG duration = 0;
  if (FAILED(m_pCore->GetDuration(&duration))) duration = 0;
  hr = m_pPresentationDescriptor->SetUINT64(MF_PD_DURATION, static_cast<UINT64>(duration));
  if (FAILED(hr)) return hr;
  m_state = STATE_STOPPED;
  return S_OK;
}

// What a player that does not choose gets, after the track flags: the first enabled video track;
// the first enabled audio track marked default, else the first enabled audio track; a subtitle
// track only when it is marked forced (the first such). A file where that selects nothing (only
// unforced subtitles, or every track disabled) plays its first stream.
HRESULT MKVSource::SelectDefaultStreams() {
  struct Choice {
    int kind;
    bool (*eligible)(const CMkvTrackEntry& track);
  };
  const auto enabled = [](const CMkvTrackEntry& t) { return t.FlagEnabled.value != 0; };
  const Choice choices[] = {
      {kOutputVideo, enabled},
      {kOutputAudio, [](const CMkvTrackEntry& t) { return t.FlagEnabled.value != 0 && t.FlagDefault.value != 0; }},
      {kOutputAudio, enabled},
      {kOutputSubtitle, [](const CMkvTrackEntry& t) { return t.FlagEnabled.value != 0 && t.Flags.Value(CMkvTrackFlags::Forced); }},
  };
  bool chosen[3] = {false, false, false};  // per kind: video, audio, subtitle
  bool any = false;
  for (const Choice& choice : choices) {
    bool& done = chosen[choice.kind == kOutputVideo ? 0 : choice.kind == kOutputAudio ? 1 : 2];
    for (DWORD i = 0; i < m_count && !done; ++i) {
      const CQzMkvDmxOutputPin* output = m_pCore->FindOutputByTrack(m_streams[i].trackNumber);
      if (!output || output->Kind() != choice.kind || !output->track || !choice.eligible(*output->track)) continue;
      HRESULT hr = m_pPresentationDescriptor->SelectStream(i);
      if (FAILED(hr)) return hr;
      done = any = true;
    }
  }
  return any ? S_OK : m_pPresentationDescriptor->SelectStream(0);
}

HRESULT MKVSource::SetPresentationAttributes() {
  // A WebM document is video/webm or audio/webm, anything else Matroska; audio when no stream is
  // video. The same MIME types as the handler is registered for.
  bool video = false;
  for (DWORD i = 0; i < m_count; ++i) {
    const CQzMkvDmxOutputPin* output = m_pCore->FindOutputByTrack(m_streams[i].trackNumber);
    if (output && output->Kind() == kOutputVideo) video = true;
  }
  const CMkvFileRoot* root = m_pCore->GetInputPin()->root;
  const bool webm = root && root->DocType == "webm";
  const char* mime = webm ? (video ? "video/webm" : "audio/webm") : (video ? "video/x-matroska" : "audio/x-matroska");
  const std::basic_string<WCHAR> wide(mime, mime + std::char_traits<char>::length(mime));
  HRESULT hr = m_pPresentationDescriptor->SetString(MF_PD_MIME_TYPE, wide.c_str());
  if (FAILED(hr)) return hr;

  LONGLONG total = 0, available = 0;
  if (m_pReader && SUCCEEDED(m_pReader->Length(&total, &available)) && total > 0)
    hr = m_pPresentationDescriptor->SetUINT64(MF_PD_TOTAL_FILE_SIZE, static_cast<UINT64>(total));
  return hr;
}

HRESULT MKVSource::CheckPresentationDescriptor(IMFPresentationDescriptor* descriptor) {
  if (m_pCore->GetOutputCount() == 0) return E_UNEXPECTED;
  DWORD count = 0;
  HRESULT hr = descriptor->GetStreamDescriptorCount(&count);
  if (FAILED(hr)) return hr;
  // The descriptor must match the stream table (which may hold fewer entries than the core has outputs).
  if (count != m_count) return E_INVALIDARG;

  // Checked whole before any stream takes its flag: a refused Start changes nothing.
  std::array<std::pair<MKVStream*, BOOL>, kMaxStreams> selection{};
  DWORD checked = 0;
  bool anySelected = false;
  for (DWORD i = 0; i < count; ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> streamDescriptor;
    hr = descriptor->GetStreamDescriptorByIndex(i, &selected, &streamDescriptor);
    if (FAILED(hr)) return hr;
    DWORD id = 0;
    hr = streamDescriptor->GetStreamIdentifier(&id);
    if (FAILED(hr)) return hr;
    MKVStream* stream = FindStream(id);
    if (!stream) break;
    selection[checked++] = {stream, selected};
    if (selected) anySelected = true;
  }
  if (!anySelected) return E_INVALIDARG;
  for (DWORD i = 0; i < checked; ++i) selection[i].first->SetSelected(selection[i].second);
  return S_OK;
}

// Returns a borrowed pointer, or null when the track has no stream. Callers hold m_lock while they
// use it, because ShutdownLocked empties the table and releases the streams.
MKVStream* MKVSource::FindStream(DWORD trackNumber) {
  for (DWORD i = 0; i < m_count; ++i)
    if (m_streams[i].stream && m_streams[i].trackNumber == trackNumber) return m_streams[i].stream;
  return nullptr;
}

// ---- IUnknown ----------------------------------------------------------------------------------

STDMETHODIMP MKVSource::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is answered through IMFMediaSource every time, since COM requires one fixed IUnknown
  // pointer per object and this class has several interface bases. IMFMediaEventGenerator shares
  // the pointer because IMFMediaSource derives from it.
  if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaSource)
    *ppv = static_cast<IMFMediaSource*>(this);
  else if (riid == IID_IMFRateControl)
    *ppv = static_cast<IMFRateControl*>(this);
  else if (riid == IID_IMFRateSupport)
    *ppv = static_cast<IMFRateSupport*>(this);
  else if (riid == IID_IMFGetService)
    *ppv = static_cast<IMFGetService*>(this);
  else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) MKVSource::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) MKVSource::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// ---- IMFMediaEventGenerator --------------------------------------------------------------------

STDMETHODIMP MKVSource::GetEvent(DWORD flags, IMFMediaEvent** event) {
  ComPtr<IMFMediaEventQueue> queue;
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    // The local reference keeps the queue alive during the wait, even if ShutdownLocked resets the
    // member meanwhile. Shutting the queue down is also what ends such a wait.
    queue = m_pEventQueue;
  }
  // May block: called with no lock held.
  return queue->GetEvent(flags, event);
}

STDMETHODIMP MKVSource::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  return m_pEventQueue->BeginGetEvent(callback, state);
}

STDMETHODIMP MKVSource::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  return m_pEventQueue->EndGetEvent(result, event);
}

STDMETHODIMP MKVSource::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                   const PROPVARIANT* value) {
  // Handlers call this with the lock already held; a critical section may be entered again by the
  // thread that owns it.
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  return m_pEventQueue->QueueEventParamVar(type, extendedType, status, value);
}

// ---- IMFMediaSource ----------------------------------------------------------------------------

STDMETHODIMP MKVSource::GetCharacteristics(DWORD* characteristics) {
  if (!characteristics) return E_POINTER;
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  *characteristics = MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_CAN_PAUSE;
  return S_OK;
}

STDMETHODIMP MKVSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
  if (!descriptor) return E_POINTER;
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (m_state == STATE_INVALID || m_state == STATE_OPENING || !m_pPresentationDescriptor) return MF_E_NOT_INITIALIZED;
  // The caller gets a copy, so streams it selects or deselects do not change the selection kept
  // here.
  return m_pPresentationDescriptor->Clone(descriptor);
}

STDMETHODIMP MKVSource::Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                              const PROPVARIANT* startPosition) {
  if (!descriptor || !startPosition) return E_INVALIDARG;
  if (timeFormat && *timeFormat != GUID_NULL) return MF_E_UNSUPPORTED_TIME_FORMAT;
  if (startPosition->vt != VT_EMPTY && startPosition->vt != VT_I8) return MF_E_UNSUPPORTED_TIME_FORMAT;

  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (m_state == STATE_INVALID || m_state == STATE_OPENING) return MF_E_NOT_INITIALIZED;
  HRESULT hr = CheckPresentationDescriptor(descriptor);
  if (FAILED(hr)) return hr;

  // The start plays the selection checked here: a caller may change its descriptor as soon as
  // Start returns.
  ComPtr<IMFPresentationDescriptor> selection;
  hr = descriptor->Clone(&selection);
  if (FAILED(hr)) return hr;
  ComPtr<SourceOp> op;
  hr = SourceOp::CreateStartOp(selection.Get(), startPosition, &op);
  if (SUCCEEDED(hr)) hr = QueueOperation(op.Get());
  if (SUCCEEDED(hr)) {
    m_requestedState = STATE_STARTED;
    // Under m_lock, so the queued start cannot be carried out (and end this) before it is counted.
    if (startPosition->vt == VT_I8) m_repositionsPending.fetch_add(1, std::memory_order_acq_rel);
  }
  return hr;
}

STDMETHODIMP MKVSource::Stop() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (m_state == STATE_INVALID || m_state == STATE_OPENING) return MF_E_NOT_INITIALIZED;
  HRESULT hr = QueueAsyncOperation(SourceOp::OP_STOP);
  if (SUCCEEDED(hr)) m_requestedState = STATE_STOPPED;
  return hr;
}

STDMETHODIMP MKVSource::Pause() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (m_state == STATE_INVALID || m_state == STATE_OPENING) return MF_E_NOT_INITIALIZED;
  // Only a started source pauses; the refusal is synchronous and sends no event. Checked against
  // the state the queued operations lead to, so that Pause right after Start is taken.
  if (m_requestedState != STATE_STARTED) return MF_E_INVALID_STATE_TRANSITION;
  HRESULT hr = QueueAsyncOperation(SourceOp::OP_PAUSE);
  if (SUCCEEDED(hr)) m_requestedState = STATE_PAUSED;
  return hr;
}

STDMETHODIMP MKVSource::Shutdown() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  return ShutdownLocked();
}

// Needs m_lock held, except in the destructor. The streams are shut down before the event queue,
// and the state is set before the streams are released, so whatever those releases set off already
// sees a source that is shut down. The caller needs a reference of its own, because the streams
// may drop theirs here.
HRESULT MKVSource::ShutdownLocked() {
  for (DWORD i = 0; i < m_count; ++i)
    if (m_streams[i].stream) m_streams[i].stream->Shutdown();
  if (m_pEventQueue) m_pEventQueue->Shutdown();
  m_pEventQueue.Reset();
  m_pPresentationDescriptor.Reset();
  m_pReader.Reset();
  m_pCurrentOp.Reset();
  if (m_pCore) m_pCore->Close();
  m_state = STATE_SHUTDOWN;
  // Each stream holds a reference to the source: releasing ours here breaks the cycle, so that a
  // shut-down source is freed once the pipeline lets go of it and of its streams.
  ReleaseStreams();
  return S_OK;
}

void MKVSource::ReleaseStreams() {
  // Detach first: the last release of a stream releases this source in turn.
  std::array<StreamEntry, kMaxStreams> streams = m_streams;
  const DWORD count = m_count;
  // An emptied table also makes a repeated call harmless, as when the destructor runs after
  // ShutdownLocked.
  m_streams = {};
  m_count = 0;
  for (DWORD i = 0; i < count; ++i)
    if (streams[i].stream) streams[i].stream->Release();
}

// ---- Rates and services ------------------------------------------------------------------------

// Thinning is not offered: every rate method asked for it answers MF_E_THINNING_UNSUPPORTED.
// After Shutdown they all answer MF_E_SHUTDOWN. Each takes the source lock: a pipeline calls them
// from its own threads while the source starts, delivers or shuts down.

STDMETHODIMP MKVSource::SetRate(BOOL thin, float rate) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (thin) return MF_E_THINNING_UNSUPPORTED;
  if (rate < 0.0f) return MF_E_REVERSE_UNSUPPORTED;
  if (!IsSupportedRate(rate)) return MF_E_UNSUPPORTED_RATE;  // NaN included
  m_pCore->SetRate(static_cast<double>(rate));
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = rate;
  return QueueEvent(MESourceRateChanged, GUID_NULL, S_OK, &value);
}

STDMETHODIMP MKVSource::GetRate(BOOL* thin, float* rate) {
  if (!rate) return E_POINTER;
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  double value = 0;
  HRESULT hr = m_pCore->GetRate(&value);
  if (SUCCEEDED(hr)) *rate = static_cast<float>(value);
  if (SUCCEEDED(hr) && thin) *thin = FALSE;
  return hr;
}

STDMETHODIMP MKVSource::GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (thin) return MF_E_THINNING_UNSUPPORTED;
  if (direction == MFRATE_REVERSE) return MF_E_REVERSE_UNSUPPORTED;
  if (!rate) return E_POINTER;
  *rate = 0.0f;
  return S_OK;
}

STDMETHODIMP MKVSource::GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (thin) return MF_E_THINNING_UNSUPPORTED;
  if (direction == MFRATE_REVERSE) return MF_E_REVERSE_UNSUPPORTED;
  if (!rate) return E_POINTER;
  *rate = 3.0f;
  return S_OK;
}

STDMETHODIMP MKVSource::IsRateSupported(BOOL thin, float rate, float* nearest) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  // The nearest rate that is supported without thinning, forward.
  constexpr float kRates[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 3.0f};
  float best = 1.0f;
  if (rate == rate) {  // not NaN
    best = kRates[0];
    for (float r : kRates)
      if (std::fabs(r - rate) < std::fabs(best - rate)) best = r;
  }
  if (nearest) *nearest = best;
  if (thin) return MF_E_THINNING_UNSUPPORTED;
  if (rate < 0.0f) return MF_E_REVERSE_UNSUPPORTED;
  return IsSupportedRate(rate) ? S_OK : MF_E_UNSUPPORTED_RATE;
}

STDMETHODIMP MKVSource::GetService(REFGUID service, REFIID riid, LPVOID* ppv) {
  if (ppv) *ppv = nullptr;
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  if (service == MF_RATE_CONTROL_SERVICE) return QueryInterface(riid, ppv);
  return MF_E_UNSUPPORTED_SERVICE;
}

// ---- Operations --------------------------------------------------------------------------------

HRESULT MKVSource::QueueAsyncOperation(SourceOp::Operation op) {
  ComPtr<SourceOp> created;
  HRESULT hr = SourceOp::CreateOp(op, &created);
  if (FAILED(hr)) return hr;
  return QueueOperation(created.Get());
}

// These two take only the operation queue's lock: a stream calls them under its delivery lock.
HRESULT MKVSource::QueueRequestData() {
  int state = m_dataRequest.load();
  for (;;) {
    if (state & (kDataQueued | kDataAskedWhileServing)) return S_OK;  // that one serves this stream too
    // While one runs, it is asked to look again once it is done (it may have served this stream
    // before the stream ran down).
    const int next = state & kDataServing ? state | kDataAskedWhileServing : kDataQueued;
    if (m_dataRequest.compare_exchange_weak(state, next)) break;
  }
  if (state & kDataServing) return S_OK;
  ComPtr<SourceOp> created;
  HRESULT hr = SourceOp::CreateOp(SourceOp::OP_REQUEST_DATA, &created);
  if (SUCCEEDED(hr)) hr = QueueOperation(created.Get());
  // Not queued (or not scheduled): the next need asks again.
  if (FAILED(hr)) m_dataRequest.fetch_and(~kDataQueued);
  return hr;
}

HRESULT MKVSource::QueueEndOfStream(LONGLONG startGeneration) {
  ComPtr<SourceOp> created;
  HRESULT hr = SourceOp::CreateOp(SourceOp::OP_END_OF_STREAM, &created);
  if (FAILED(hr)) return hr;
  // Tagged with the start it belongs to: an end reported for an earlier start is not counted.
  created->SetData(PositionValue(startGeneration));
  return QueueOperation(created.Get());
}

// Refuses an operation of any kind while another is in progress. The slot is filled by
// MarkInProgress at the start of each handler and emptied by CompleteOperation.
HRESULT MKVSource::ValidateOperation(SourceOp* /*op*/) { return m_pCurrentOp ? MF_E_NOTACCEPTING : S_OK; }

HRESULT MKVSource::MarkInProgress(SourceOp* op) {
  if (m_pCurrentOp) {
    MKV_INVARIANT(false, "FALSE");
    return E_FAIL;
  }
  m_pCurrentOp = op;
  return S_OK;
}

HRESULT MKVSource::CompleteOperation(SourceOp* op) {
  MKV_INVARIANT(op == m_pCurrentOp.Get(), "pOp == m_pCurrentOp");
  // The slot is cleared before ProcessQueue, since ValidateOperation would otherwise refuse the
  // next operation. For the same reason a handler whose MarkInProgress succeeded must get here
  // even when its own work failed.
  m_pCurrentOp.Reset();
  return ProcessQueue();
}

HRESULT MKVSource::DispatchOperation(SourceOp* op) {
  // The lock is held until the handler returns, so state, table and event queue cannot be taken
  // away by a Shutdown on another thread halfway through an operation.
  MediaFoundationSamples::AutoLock lock(m_lock);
  if (m_state == STATE_SHUTDOWN) return S_OK;  // dropped

  HRESULT hr = S_OK;
  switch (op->Op()) {
    case SourceOp::OP_START:
      // The cast relies on OP_START being queued by Start alone, which makes its operation with
      // CreateStartOp.
      hr = HandleStart(static_cast<StartOp*>(op));
      break;
    case SourceOp::OP_PAUSE:
      hr = HandlePause(op);
      break;
    case SourceOp::OP_STOP:
      hr = HandleStop(op);
      break;
    case SourceOp::OP_REQUEST_DATA:
      hr = HandleRequestData(op);
      break;
    case SourceOp::OP_END_OF_STREAM:
      hr = HandleEndOfStream(op);
      break;
    default:
      hr = E_UNEXPECTED;
      break;
  }
  // A failed operation is reported as MEError in addition to any event its handler has sent with
  // the failure code, because the caller's own method returned long before.
  if (FAILED(hr) && m_state != STATE_SHUTDOWN) QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return hr;
}

void MKVSource::EndReposition() {
  if (m_repositionsPending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (DWORD i = 0; i < m_count; ++i)
    if (m_streams[i].stream) m_streams[i].stream->DeliverHeldSamples();
}

HRESULT MKVSource::HandleStart(StartOp* op) {
  MKV_INVARIANT(op->Op() == SourceOp::OP_START, "pOp->Op() == SourceOp::OP_START");
  // A start with a position was counted by Start; whatever this start does (and however it ends),
  // the streams' held requests are answered again once it is done.
  struct RepositionDone {
    MKVSource* source;
    bool counted;
    ~RepositionDone() {
      if (counted) source->EndReposition();
    }
  } repositionDone{this, op->Data().vt == VT_I8};
  HRESULT hr = MarkInProgress(op);
  if (FAILED(hr)) return hr;
  ComPtr<IMFPresentationDescriptor> descriptor;
  hr = op->GetPresentationDescriptor(&descriptor);
  ++m_startGeneration;

  // Position and kind of the start. From STOPPED every start is a start (MESourceStarted with the
  // position); with a position while started or paused it is a seek; without one while started or
  // paused the source goes on from where delivery stands, and nothing is repositioned.
  LONGLONG position = 0;
  bool seek = false;
  bool fromCurrent = false;
  if (SUCCEEDED(hr)) {
    const PROPVARIANT& data = op->Data();
    if (data.vt == VT_I8) {
      position = data.hVal.QuadPart;
      seek = m_state != STATE_STOPPED;
    } else if (data.vt == VT_EMPTY) {
      if (m_state != STATE_STOPPED) {
        m_pCore->GetPositions(&position);
        fromCurrent = true;
      }
    } else {
      hr = MF_E_UNSUPPORTED_TIME_FORMAT;
    }
  }

  // Activate the streams and announce the selected ones.
  m_activeStreamCount = 0;
  DWORD selectedCount = 0;
  for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> streamDescriptor;
    if (SUCCEEDED(descriptor->GetStreamDescriptorByIndex(i, &selected, &streamDescriptor)) && selected) ++selectedCount;
  }
  const ULONGLONG queueBytes =
      std::min<ULONGLONG>(MKVStream::kDefaultQueueBytes, kQueuedBytesBudget / std::max<DWORD>(selectedCount, 1));
  std::array<bool, kMaxStreams> joined{};  // selected now, not in the start before
  for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> streamDescriptor;
    DWORD id = 0;
    hr = descriptor->GetStreamDescriptorByIndex(i, &selected, &streamDescriptor);
    if (SUCCEEDED(hr)) hr = streamDescriptor->GetStreamIdentifier(&id);
    MKVStream* stream = SUCCEEDED(hr) ? FindStream(id) : nullptr;
    if (SUCCEEDED(hr) && !stream) hr = E_INVALIDARG;
    if (FAILED(hr)) break;
    const BOOL wasActive = stream->IsActive();
    stream->SetQueueByteLimit(queueBytes);
    joined[i] = selected && !wasActive;
    stream->Activate(selected);
    if (selected) {
      ++m_activeStreamCount;
      hr = m_pEventQueue->QueueEventParamUnk(wasActive ? MEUpdatedStream : MENewStream, GUID_NULL, S_OK,
                                             static_cast<IMFMediaStream*>(stream));
    }
  }

  // Position the core; from here on the position is the one it reached. Its reads (the cue
  // search, the look-back over the clusters before the target) walk headers only.
  if (SUCCEEDED(hr) && !fromCurrent) {
    if (m_pReader) m_pReader->SetSparseReading(true);
    hr = m_pCore->SetPositions(&position);
    if (m_pReader) m_pReader->SetSparseReading(false);
  }

  // Announce the source. The state changes even when an earlier step failed.
  if (SUCCEEDED(hr)) {
    const PROPVARIANT value = PositionValue(position);
    if (seek) {
      hr = QueueEvent(MESourceSeeked, GUID_NULL, S_OK, &value);
      Trace("\nSeek : %d", static_cast<int>(position));
    } else {
      // From the current position the event carries no time (VT_EMPTY) and the attribute says
      // where that is; otherwise the time, and no attribute.
      PROPVARIANT empty;
      PropVariantInit(&empty);
      ComPtr<IMFMediaEvent> event;
      hr = MFCreateMediaEvent(MESourceStarted, GUID_NULL, S_OK, fromCurrent ? &empty : &value, &event);
      if (SUCCEEDED(hr) && fromCurrent)
        hr = event->SetUINT64(MF_EVENT_SOURCE_ACTUAL_START, static_cast<UINT64>(position));
      if (SUCCEEDED(hr)) hr = m_pEventQueue->QueueEvent(event.Get());
    }
  }
  m_state = STATE_STARTED;

  // Start the selected streams; after a repositioning their outputs send codec headers again.
  for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> streamDescriptor;
    DWORD id = 0;
    hr = descriptor->GetStreamDescriptorByIndex(i, &selected, &streamDescriptor);
    if (SUCCEEDED(hr)) hr = streamDescriptor->GetStreamIdentifier(&id);
    if (FAILED(hr) || !selected) continue;
    MKVStream* stream = FindStream(id);
    if (!stream) {
      hr = E_INVALIDARG;
      break;
    }
    hr = stream->Start(PositionValue(position), seek);
    // A stream that joins a play going on from its current position starts as after a seek: its
    // decoder is new, so it gets the codec headers and waits for a key frame.
    if (SUCCEEDED(hr) && (!fromCurrent || joined[i])) {
      if (CQzMkvDmxOutputPin* output = m_pCore->FindOutputByTrack(id)) output->RequestHeaders();
    }
  }

  if (FAILED(hr) && m_pEventQueue) m_pEventQueue->QueueEventParamVar(MESourceStarted, GUID_NULL, hr, nullptr);
  CompleteOperation(op);
  return hr;
}

HRESULT MKVSource::HandlePause(SourceOp* op) {
  HRESULT hr = MarkInProgress(op);
  if (FAILED(hr)) return hr;
  if (m_state != STATE_STARTED) {
    hr = MF_E_INVALID_STATE_TRANSITION;
  } else {
    for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i)
      if (m_streams[i].stream->IsActive()) hr = m_streams[i].stream->Pause();
  }
  if (SUCCEEDED(hr)) m_state = STATE_PAUSED;
  m_pEventQueue->QueueEventParamVar(MESourcePaused, GUID_NULL, hr, nullptr);
  CompleteOperation(op);
  return hr;
}

HRESULT MKVSource::HandleStop(SourceOp* op) {
  HRESULT hr = MarkInProgress(op);
  if (FAILED(hr)) return hr;
  // Inactive streams are passed over. The source counts as stopped even when a stream fails to
  // stop, and MESourceStopped carries that failure.
  for (DWORD i = 0; i < m_count && SUCCEEDED(hr); ++i)
    if (m_streams[i].stream->IsActive()) hr = m_streams[i].stream->Stop();
  m_state = STATE_STOPPED;
  m_pEventQueue->QueueEventParamVar(MESourceStopped, GUID_NULL, hr, nullptr);
  CompleteOperation(op);
  return hr;
}

HRESULT MKVSource::HandleRequestData(SourceOp* op) {
  HRESULT hr = MarkInProgress(op);
  if (FAILED(hr)) return hr;
  // Every stream with room is filled, in turns: the core goes on delivering to a stream while it
  // has room and its turn lasts. Each turn goes to the stream whose output stands earliest in the
  // file, so that the outputs read the file together, front to back, and the reads stay in the
  // reader's windows; served round by round, by counts of blocks, a 47-per-second audio track
  // and a 30-per-second video track drift apart by as much as the file. A stream whose turn
  // ended before it was used up (full, at its end, failed, not selected) waits for the next
  // operation.
  m_dataRequest.store(kDataServing);
  // Bounded, so that the source lock is let go now and then (a video track skipping to its next
  // key frame after a seek takes many blocks); what is left over goes on in another operation.
  std::array<bool, kMaxStreams> waits{};
  bool more = false;
  // The streams' outputs, looked up once per operation (the core keeps them while it is open).
  std::array<CQzMkvDmxOutputPin*, kMaxStreams> outputs{};
  for (DWORD i = 0; i < m_count; ++i)
    if (m_streams[i].stream) outputs[i] = m_pCore->FindOutputByTrack(m_streams[i].trackNumber);
  for (DWORD turn = 0; turn < MKVStream::kMaxQueuedSamples * m_count; ++turn) {
    // The candidates of this turn, and the earliest of them in the file under one read lock.
    std::array<CQzMkvDmxOutputPin*, kMaxStreams> candidates{};
    std::array<DWORD, kMaxStreams> streamOf{};
    size_t count = 0;
    for (DWORD i = 0; i < m_count; ++i) {
      MKVStream* stream = m_streams[i].stream;
      if (waits[i] || !outputs[i] || !stream->NeedsMoreSamples()) continue;
      candidates[count] = outputs[i];
      streamOf[count++] = i;
    }
    CQzMkvDmxOutputPin* output = m_pCore->EarliestInFile(std::span(candidates.data(), count));
    more = output != nullptr;
    if (!more) break;
    DWORD chosen = m_count;
    for (size_t c = 0; c < count && chosen == m_count; ++c)
      if (candidates[c] == output) chosen = streamOf[c];
    MKVStream* stream = m_streams[chosen].stream;
    m_blocksLeftInTurn = kBlocksPerTurn;
    m_turnTrack = m_streams[chosen].trackNumber;
    HRESULT served = m_pCore->ServeSampleRequest(output);
    const bool turnUsedUp = m_blocksLeftInTurn == 0;
    m_blocksLeftInTurn = 0;
    if (served != S_OK) Trace("\nProcess failed: 0x%08X", static_cast<unsigned>(served));
    if (FAILED(served) || !turnUsedUp || !stream->NeedsMoreSamples()) waits[chosen] = true;
  }
  // One more operation when turns were left over, or when a stream that ran down while the
  // others were being filled asked again and still wants data. (A stream the core delivered
  // nothing to without using up its turn asks again with its next request.)
  bool wanted = more;
  const int asked = m_dataRequest.exchange(0);
  // What the operation held back for a batch goes out now.
  for (DWORD i = 0; i < m_count; ++i)
    if (m_streams[i].stream) m_streams[i].stream->SendQueuedSamples();
  if (asked & kDataAskedWhileServing)
    for (DWORD i = 0; i < m_count && !wanted; ++i) wanted = m_streams[i].stream && m_streams[i].stream->WantsRefill();
  if (wanted) QueueRequestData();
  CompleteOperation(op);
  return S_OK;
}

HRESULT MKVSource::HandleEndOfStream(SourceOp* op) {
  HRESULT hr = MarkInProgress(op);
  if (FAILED(hr)) return hr;
  const PROPVARIANT& data = op->Data();
  // An end reported just before a Stop was carried out belongs to no presentation any more.
  const bool current = data.vt == VT_I8 && data.hVal.QuadPart == m_startGeneration && m_state != STATE_STOPPED;
  // Counted once per stream and start; never below zero.
  if (current && m_activeStreamCount > 0 && --m_activeStreamCount == 0)
    m_pEventQueue->QueueEventParamVar(MEEndOfPresentation, GUID_NULL, S_OK, nullptr);
  CompleteOperation(op);
  return S_OK;
}

// ---- Delivery entry points ---------------------------------------------------------------------
// Called by the outputs inside an OP_REQUEST_DATA, which already holds the source lock.

HRESULT MKVSource::DeliverSample(DWORD trackNumber, IMFSample* sample) {
  // The thread running the request operation already owns this lock and simply enters it again; a
  // caller on any other thread would wait until that operation is over.
  MediaFoundationSamples::AutoLock lock(m_lock);
  MKVStream* stream = FindStream(trackNumber);
  return stream ? stream->DeliverSample(sample) : E_UNEXPECTED;
}

HRESULT MKVSource::EndOfStream(DWORD trackNumber) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  // An output without a stream has nothing to end, so that case still returns S_OK.
  if (MKVStream* stream = FindStream(trackNumber)) stream->EndOfStream();
  return S_OK;
}

LONG MKVSource::NeedsMoreSamples(DWORD trackNumber) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  MKVStream* stream = FindStream(trackNumber);
  if (!stream) return static_cast<LONG>(E_UNEXPECTED);
  // Asked after each block: the end of the stream's turn in the data operation.
  if (trackNumber == m_turnTrack && m_blocksLeftInTurn > 0 && --m_blocksLeftInTurn == 0) return 0;
  return stream->NeedsMoreSamples();
}

BOOL MKVSource::IsStreamSelected(DWORD trackNumber) {
  MediaFoundationSamples::AutoLock lock(m_lock);
  MKVStream* stream = FindStream(trackNumber);
  // An output that got no stream, such as one beyond kMaxStreams, counts as not selected.
  return stream ? stream->IsSelected() : FALSE;
}

void MKVSource::ReportError(HRESULT status) {
  if (m_state != STATE_SHUTDOWN) QueueEvent(MEError, GUID_NULL, status, nullptr);
}

// ---- For tests ---------------------------------------------------------------------------------

DWORD MKVSource::StreamCount() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  return m_count;
}

HRESULT MKVSource::GetStreamByIndex(DWORD index, MKVStream** stream) {
  if (!stream) return E_POINTER;
  // The lock covers both the lookup and the AddRef that follows, so the stream cannot be released
  // in between. The caller owns the reference it gets; an index past the table yields null and
  // E_INVALIDARG.
  MediaFoundationSamples::AutoLock lock(m_lock);
  *stream = index < m_count ? m_streams[index].stream : nullptr;
  if (!*stream) return E_INVALIDARG;
  (*stream)->AddRef();
  return S_OK;
}
