#include "mkv/mfsource/mkvstream.h"

#include <algorithm>

#include "common/diag/trace.h"
#include "mkv/mfsource/mfinvariant.h"
#include "mkv/mfsource/mkvsource.h"

using platform::ComPtr;

namespace {

// Holds the source lock for a scope. The stream's own reference to the source (kept for as long
// as the stream lives) keeps the lock alive; no reference is taken per call, the data operation
// comes here for every sample.
class SourceLock {
 public:
  explicit SourceLock(MKVSource* source) : m_source(source) { EnterCriticalSection(m_source->Lock()); }
  ~SourceLock() { LeaveCriticalSection(m_source->Lock()); }
  SourceLock(const SourceLock&) = delete;
  SourceLock& operator=(const SourceLock&) = delete;

 private:
  MKVSource* m_source;
};

}  // namespace

// Holds the delivery lock for a scope and, as it lets go, publishes whether the stream needs more
// samples: everything that answer depends on changes under this lock, so the data operation can
// read it without taking the lock of every stream on every turn.
class MKVStream::DeliveryScope {
 public:
  explicit DeliveryScope(MKVStream& stream) : m_stream(stream) { EnterCriticalSection(&m_stream.m_deliveryLock); }
  ~DeliveryScope() {
    m_stream.m_needsMore.store(m_stream.ComputeNeed(), std::memory_order_release);
    LeaveCriticalSection(&m_stream.m_deliveryLock);
  }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

 private:
  MKVStream& m_stream;
};

namespace {

// What a sample counts against its stream's queue byte limit.
ULONGLONG SampleBytes(IMFSample* sample) {
  DWORD length = 0;
  return sample && SUCCEEDED(sample->GetTotalLength(&length)) ? length : 0;
}

}  // namespace

MKVStream::MKVStream(MKVSource* source, IMFStreamDescriptor* descriptor, HRESULT& hr, DWORD trackNumber)
    : m_pSource(source),
      m_pStreamDescriptor(descriptor),
      m_onDeliverQueued(this, &MKVStream::OnDeliverQueued),
      m_trackNumber(trackNumber) {
  MKV_INVARIANT(source != nullptr, "pSource != NULL");
  MKV_INVARIANT(descriptor != nullptr, "pSD != NULL");
  InitializeCriticalSection(&m_deliveryLock);
  hr = MFCreateEventQueue(&m_pEventQueue);
}

MKVStream::~MKVStream() {
  MKV_INVARIANT(m_state == STATE_SHUTDOWN, "m_state == STATE_SHUTDOWN");
  if (m_pEventQueue) m_pEventQueue->Shutdown();
  DeleteCriticalSection(&m_deliveryLock);
}

// ---- IUnknown ----------------------------------------------------------------------------------

STDMETHODIMP MKVStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaStream) {
    *ppv = static_cast<IMFMediaStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MKVStream::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) MKVStream::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// ---- IMFMediaEventGenerator --------------------------------------------------------------------

// The event queue is thread-safe, lives as long as the stream, and answers MF_E_SHUTDOWN itself
// once the stream has shut it down, so these take no lock: a pipeline waiting for its events is
// never held up behind the source reading the file.

STDMETHODIMP MKVStream::GetEvent(DWORD flags, IMFMediaEvent** event) {
  // May block: called with no lock held.
  return m_pEventQueue->GetEvent(flags, event);
}

STDMETHODIMP MKVStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  return m_pEventQueue->BeginGetEvent(callback, state);
}

STDMETHODIMP MKVStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  return m_pEventQueue->EndGetEvent(result, event);
}

STDMETHODIMP MKVStream::QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                                   const PROPVARIANT* value) {
  return m_pEventQueue->QueueEventParamVar(type, extendedType, status, value);
}

// ---- IMFMediaStream ----------------------------------------------------------------------------

STDMETHODIMP MKVStream::GetMediaSource(IMFMediaSource** source) {
  if (!source) return E_POINTER;
  SourceLock lock(m_pSource.Get());
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  return m_pSource->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(source));
}

STDMETHODIMP MKVStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
  if (!descriptor) return E_POINTER;
  SourceLock lock(m_pSource.Get());
  if (!m_pStreamDescriptor && m_state != STATE_SHUTDOWN) return E_UNEXPECTED;
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  m_pStreamDescriptor.CopyTo(descriptor);
  return S_OK;
}

STDMETHODIMP MKVStream::RequestSample(IUnknown* token) {
  HRESULT hr = S_OK;
  {
    // The refusals are the call's own result, as a pipeline expects them: it takes
    // MF_E_MEDIA_SOURCE_WRONGSTATE (stopped) and MF_E_END_OF_STREAM for what they say, and
    // anything else as fatal.
    DeliveryScope lock(*this);
    if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
    if (m_state == STATE_STOPPED) return MF_E_MEDIA_SOURCE_WRONGSTATE;
    if (!m_bActive) return MF_E_INVALIDREQUEST;
    if (m_bEndOfStreamSent) return MF_E_END_OF_STREAM;
    hr = m_requests.InsertBack(token);
    if (FAILED(hr)) return hr;
    // The request is taken; a failure while answering it is reported as MEError instead.
    hr = DeliverPendingSamples();
    if (SUCCEEDED(hr)) return S_OK;
  }
  // Raised with the delivery lock left: the source lock is never taken after it.
  m_pSource->QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return S_OK;
}

// ---- Called by the source ----------------------------------------------------------------------

HRESULT MKVStream::Activate(BOOL active) {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (!active == !m_bActive) return S_OK;
  m_bActive = active;
  if (!active) {
    DropSamples();
    m_requests.Clear();
  }
  return S_OK;
}

HRESULT MKVStream::Start(const PROPVARIANT& position, BOOL seek) {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;

  HRESULT hr = m_pEventQueue->QueueEventParamVar(seek ? MEStreamSeeked : MEStreamStarted, GUID_NULL, S_OK, &position);
  if (SUCCEEDED(hr) && seek) DropSamples();  // pending requests stay
  m_bEndOfStream = FALSE;
  m_bEndOfStreamSent = FALSE;
  m_startGeneration = m_pSource->StartGeneration();
  if (seek || m_state == STATE_STOPPED) {
    m_nextTime = position.vt == VT_I8 ? position.hVal.QuadPart : 0;
    m_sentSinceStart = 0;
  }
  if (SUCCEEDED(hr)) {
    m_state = STATE_STARTED;
    // Samples held while paused go out now. After a seek too: requests still waiting are answered
    // from the new position (the request for data is carried out after this start).
    RaiseError(DeliverPendingSamples());
  }
  return hr;
}

HRESULT MKVStream::Pause() {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  m_state = STATE_PAUSED;
  return m_pEventQueue->QueueEventParamVar(MEStreamPaused, GUID_NULL, S_OK, nullptr);
}

HRESULT MKVStream::Stop() {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  m_requests.Clear();
  DropSamples();
  m_state = STATE_STOPPED;
  return m_pEventQueue->QueueEventParamVar(MEStreamStopped, GUID_NULL, S_OK, nullptr);
}

HRESULT MKVStream::Shutdown() {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (m_state == STATE_SHUTDOWN) return MF_E_SHUTDOWN;
  m_state = STATE_SHUTDOWN;
  if (m_pEventQueue) m_pEventQueue->Shutdown();
  DropSamples();
  m_requests.Clear();
  m_pStreamDescriptor.Reset();
  return S_OK;
}

void MKVStream::DeliverHeldSamples() {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  if (m_state == STATE_SHUTDOWN) return;
  RaiseError(DeliverPendingSamples());
}

HRESULT MKVStream::SetSelected(BOOL selected) {
  SourceLock lock(m_pSource.Get());
  m_bSelected = selected;
  return S_OK;
}

void MKVStream::SetQueueByteLimit(ULONGLONG bytes) {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  m_queueByteLimit = bytes;
}

// ---- Delivery ----------------------------------------------------------------------------------

HRESULT MKVStream::DeliverSample(IMFSample* sample) {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  HRESULT hr = PushSample(sample);
  if (FAILED(hr)) return hr;
  // Inside the source's data operation the samples for waiting requests are sent in batches:
  // once as many wait as there are requests (at most kDeliveryBatch), once the queue is full, or
  // when the operation is done (SendQueuedSamples). One handoff to another thread per sample
  // costs the operation more than making the sample.
  if (m_pSource->ServingData() && ComputeNeed() &&
      m_samples.Count() < std::min<DWORD>(m_requests.GetCount(), kDeliveryBatch))
    return hr;
  SendQueuedSamples();
  return hr;
}

void MKVStream::SendQueuedSamples() {
  DeliveryScope delivery(*this);
  if (m_deliveryQueued || m_requests.GetCount() == 0 || m_samples.Count() == 0 || m_state != STATE_STARTED) return;
  // Waiting requests are answered by a work item, not here: the data operation goes on reading
  // while another thread sends the samples, and the samples it delivers meanwhile go out with
  // the same work item (with one work-queue thread, all of them after the operation).
  m_deliveryQueued = SUCCEEDED(MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, &m_onDeliverQueued, nullptr));
  if (!m_deliveryQueued) RaiseError(DeliverPendingSamples());
}

HRESULT MKVStream::OnDeliverQueued(IMFAsyncResult*) {
  HRESULT hr = S_OK;
  {
    DeliveryScope delivery(*this);
    m_deliveryQueued = false;
    if (m_state == STATE_SHUTDOWN) return S_OK;
    hr = DeliverPendingSamples();
  }
  // Raised with the delivery lock left, as RequestSample does.
  if (FAILED(hr)) m_pSource->QueueEvent(MEError, GUID_NULL, hr, nullptr);
  return S_OK;
}

HRESULT MKVStream::EndOfStream() {
  SourceLock lock(m_pSource.Get());
  DeliveryScope delivery(*this);
  m_bEndOfStream = TRUE;
  RaiseError(DeliverPendingSamples());
  return S_OK;
}

bool MKVStream::ComputeNeed() const {
  return m_bActive && m_state != STATE_STOPPED && m_state != STATE_SHUTDOWN && !m_bEndOfStream &&
         m_samples.Count() < QueueDepth() && m_samples.Bytes() < m_queueByteLimit;
}

DWORD MKVStream::QueueDepth() const {
  const DWORD deepened = std::min<DWORD>(m_sentSinceStart / 2, MaxQueuedSamples());
  return std::min<DWORD>(std::max<DWORD>(deepened, m_requests.GetCount()), kMaxQueuedSamples);
}

BOOL MKVStream::WantsRefill() {
  DeliveryScope delivery(*this);
  // Half way down, so that the operation that refills the queue finds room for many samples, and
  // the requests meanwhile are answered from what is left.
  const DWORD count = m_samples.Count();
  return ComputeNeed() &&
         (count == 0 || (count <= QueueDepth() / 2 && m_samples.Bytes() <= m_queueByteLimit / 2));
}

HRESULT MKVStream::PushSample(IMFSample* sample) {
  DeliveryScope delivery(*this);
  return sample ? m_samples.Push(sample, SampleBytes(sample)) : E_POINTER;
}

HRESULT MKVStream::PopSample(IMFSample** sample) {
  DeliveryScope delivery(*this);
  return m_samples.Pop(sample);
}

void MKVStream::DropSamples() {
  DeliveryScope delivery(*this);
  m_samples.Clear();
}

// Takes no source lock: RequestSample calls it with only the delivery lock held. A failure is
// returned for the caller to raise.
HRESULT MKVStream::DeliverPendingSamples() {
  DeliveryScope delivery(*this);
  // While a start with a position is on its way the queue holds samples of the old position: a
  // request made meanwhile waits for the new one (the start drops them, DeliverHeldSamples
  // answers it).
  if (m_state != STATE_STARTED || m_pSource->RepositionPending()) return S_OK;

  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && m_samples.Count() > 0 && m_requests.GetCount() > 0) {
    ComPtr<IMFSample> sample;
    ComPtr<IUnknown> token;
    hr = PopSample(&sample);
    if (SUCCEEDED(hr)) hr = m_requests.RemoveFront(&token);
    if (SUCCEEDED(hr) && token) hr = sample->SetUnknown(MFSampleExtension_Token, token.Get());
    LONGLONG time = 0;
    const bool timed = SUCCEEDED(sample->GetSampleTime(&time));
    if (SUCCEEDED(hr) && m_bSparse && timed && time - m_nextTime > kTickGap) {
      // The tick tells of the gap; the sample after it carries no discontinuity (MEStreamTick).
      PROPVARIANT gap;
      PropVariantInit(&gap);
      gap.vt = VT_I8;
      gap.hVal.QuadPart = m_nextTime;
      hr = m_pEventQueue->QueueEventParamVar(MEStreamTick, GUID_NULL, S_OK, &gap);
      if (SUCCEEDED(hr)) sample->DeleteItem(MFSampleExtension_Discontinuity);
    }
    if (SUCCEEDED(hr)) hr = m_pEventQueue->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.Get());
    if (SUCCEEDED(hr)) {
      LONGLONG duration = 0;
      if (timed) m_nextTime = time + (SUCCEEDED(sample->GetSampleDuration(&duration)) && duration > 0 ? duration : 0);
      if (m_sentSinceStart < ~DWORD{0}) ++m_sentSinceStart;
      Trace("\nTIME : %d", static_cast<int>(timed ? time : 0));
    }
  }
  if (FAILED(hr)) return hr;

  if (m_samples.Count() == 0 && m_bEndOfStream) {
    // The end is announced once per start, however often the core reports it, and as the answer
    // to a request made after the last sample: a client that asks again has seen that answer, so
    // only then is it refused with MF_E_END_OF_STREAM. (A client that takes the refusal as a
    // failure, as Wine's Source Reader does, would otherwise race the announcement.)
    if (!m_bEndOfStreamSent && m_requests.GetCount() > 0) {
      m_requests.Clear();  // their tokens are released; no sample answers them
      hr = m_pEventQueue->QueueEventParamVar(MEEndOfStream, GUID_NULL, S_OK, nullptr);
      if (SUCCEEDED(hr)) {
        m_bEndOfStreamSent = TRUE;
        hr = m_pSource->QueueEndOfStream(m_startGeneration);
      }
    }
  } else if (WantsRefill()) {
    // The source queues one data operation at a time: one queued already serves this stream too.
    hr = m_pSource->QueueRequestData();
  }
  return hr;
}

void MKVStream::RaiseError(HRESULT status) {
  if (FAILED(status) && m_state != STATE_SHUTDOWN) m_pSource->QueueEvent(MEError, GUID_NULL, status, nullptr);
}
