// MKVStream: the Media Foundation media stream of one track. The source creates one per core
// output and drives its state; the pipeline asks it for samples with RequestSample. The stream
// keeps the requests' tokens and a bounded queue of samples ahead of them (at most
// kMaxQueuedSamples, and at most its byte limit), and pairs every sample with the oldest token,
// sending it as MEMediaSample. Requests are answered from the queue; only once it has run down to
// half does the stream ask the source for data, and the one data operation the source then runs
// fills the queues of every stream that has room, so one operation and its work item carry many
// samples instead of one.
//
// Locking: two locks, always taken in this order: the source lock, which the source and all of its
// streams share, then the stream's own delivery lock, which guards the requests, the samples and
// the state a request depends on. The methods the source calls hold both (the source already
// holds its own; they re-enter it); state changes happen there. RequestSample holds only the
// delivery lock, so a pipeline asking for samples never waits for the source reading the file;
// what it reaches under that lock (the event queue, queuing an operation) takes no source lock.
// The event generator methods take no lock at all (the event queue is thread-safe).
//
// Ownership: the stream holds a counted reference to its source for as long as it lives; the
// source holds the streams only until it shuts down, which is where the reference cycle breaks.
#pragma once

#include <atomic>

#include "common/mf/asynccb.h"
#include "common/mf/linklist.h"
#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/mfsource/samplequeue.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

class MKVSource;

class MKVStream final : public IMFMediaStream {
 public:
  // `source` and `descriptor` must not be null. The event queue's creation result is reported
  // through `hr`; the reference count starts at 1.
  MKVStream(MKVSource* source, IMFStreamDescriptor* descriptor, HRESULT& hr, DWORD trackNumber);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMFMediaEventGenerator
  STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status, const PROPVARIANT* value) override;

  // IMFMediaStream
  STDMETHODIMP GetMediaSource(IMFMediaSource** source) override;
  STDMETHODIMP GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
  STDMETHODIMP RequestSample(IUnknown* token) override;

  // ---- Called by the source, under its lock ------------------------------------------------------
  // Selection by the last start; a stream that becomes inactive drops its samples and requests.
  HRESULT Activate(BOOL active);
  // MEStreamStarted or (with seek, dropping the queued samples) MEStreamSeeked.
  HRESULT Start(const PROPVARIANT& position, BOOL seek);
  HRESULT Pause();
  // Drops samples and requests; MEStreamStopped.
  HRESULT Stop();
  HRESULT Shutdown();
  // Answers waiting requests from the queue again, once the source's repositioning is done.
  void DeliverHeldSamples();
  // The selection flag of the descriptor given to the latest Start call.
  HRESULT SetSelected(BOOL selected);
  // The most bytes of samples the queue holds ahead of the requests (one sample more than that
  // always fits: a sample larger than the limit is still delivered).
  void SetQueueByteLimit(ULONGLONG bytes);
  // A sparse stream (subtitles) announces a gap of more than kTickGap before a sample with an
  // MEStreamTick at the gap's start, so that a pipeline does not wait for it there.
  void SetSparse(BOOL sparse) { m_bSparse = sparse; }
  static constexpr LONGLONG kTickGap = 10000000;  // 1 s

  // ---- Reached from the core through the source's delivery entry points -------------------------
  // Queues the sample (whatever the state); waiting requests are answered by a work item (inside
  // the source's data operation, once a batch waits).
  HRESULT DeliverSample(IMFSample* sample);
  // Queues the work item that answers waiting requests from the queue, unless one is queued.
  void SendQueuedSamples();
  static constexpr DWORD kDeliveryBatch = 8;
  // The track has no more samples until the next start.
  HRESULT EndOfStream();
  // TRUE while active, not stopped, not at its end and its queue has room (fewer samples than its
  // depth, which deepens to kMaxQueuedSamples as samples are sent, fewer bytes than its limit):
  // the core goes on delivering. Takes no lock: the answer as of the last change (a request or a
  // sample taken meanwhile on another thread asks for data itself, and a sample delivered beyond
  // the depth is still queued).
  BOOL NeedsMoreSamples() const { return m_needsMore.load(std::memory_order_acquire); }
  // TRUE while it needs more samples and its queue has run down to half (or is empty): the point
  // where it asks the source for data.
  BOOL WantsRefill();
  static constexpr DWORD kMaxQueuedSamples = 32;
  // A sparse stream holds nothing ahead, only the answers to the requests made: its next sample
  // may lie seconds ahead in the file, and taking one more before it is asked for makes the walk
  // run that much further ahead of the other streams' frames, which the read cache would then
  // have to hold too.
  static constexpr DWORD kMaxQueuedSparseSamples = 0;
  static constexpr ULONGLONG kDefaultQueueBytes = 1024 * 1024;

  BOOL IsActive() const { return m_bActive; }
  BOOL IsSelected() const { return m_bSelected; }
  MKVSourceState State() const { return m_state; }
  DWORD TrackNumber() const { return m_trackNumber; }

 private:
  ~MKVStream();  // through Release only; the stream must be shut down by then

  class DeliveryScope;  // the delivery lock; publishes m_needsMore as it is let go

  // What NeedsMoreSamples answers, under the delivery lock.
  bool ComputeNeed() const;
  DWORD MaxQueuedSamples() const { return m_bSparse ? kMaxQueuedSparseSamples : kMaxQueuedSamples; }
  // How many samples the queue may hold ahead now (under the delivery lock): none right after a
  // start or seek, so that its first data operation reads only what the requests need (a seek's
  // first samples go out without the reading of all the queues), then half of what has been
  // sent since, up to MaxQueuedSamples(); never fewer than the requests waiting (while paused).
  DWORD QueueDepth() const;
  // The sample queue with its byte count (under the delivery lock).
  HRESULT PushSample(IMFSample* sample);
  HRESULT PopSample(IMFSample** sample);
  void DropSamples();

  // Answers requests from the sample queue, announces the end, or asks the source for more.
  // Returns a failure for the caller to raise.
  HRESULT DeliverPendingSamples();
  // The work item DeliverSample queues: answers the requests from the samples queued meanwhile.
  HRESULT OnDeliverQueued(IMFAsyncResult* result);
  // MEError on the source for a failure, unless the stream is shut down. Needs the source lock
  // held (or no delivery lock held).
  void RaiseError(HRESULT status);

  LONG m_cRef = 1;
  platform::ComPtr<MKVSource> m_pSource;
  platform::ComPtr<IMFStreamDescriptor> m_pStreamDescriptor;
  platform::ComPtr<IMFMediaEventQueue> m_pEventQueue;  // set once, kept until destruction (shut down with the stream)
  MKVSourceState m_state = STATE_STOPPED;
  BOOL m_bActive = FALSE;
  BOOL m_bEndOfStream = FALSE;
  // Set when MEEndOfStream has gone out for the current start: the end is announced once, and
  // later requests are refused with MF_E_END_OF_STREAM.
  BOOL m_bEndOfStreamSent = FALSE;
  // Each sample with its length, taken as it is queued: the thread that sends it then does not
  // read the sample made on another thread to learn it.
  SampleQueue m_samples;
  ULONGLONG m_queueByteLimit = kDefaultQueueBytes;
  MediaFoundationSamples::ComPtrList<IUnknown, true> m_requests;  // a token may be null
  LONGLONG m_startGeneration = 0;  // the source's start this stream was last started by
  BOOL m_bSparse = FALSE;
  // Where the stream's data goes on: the start position, then the end of the last sample sent.
  LONGLONG m_nextTime = 0;
  DWORD m_sentSinceStart = 0;  // samples sent since the last start that dropped the queue (saturating)
  CRITICAL_SECTION m_deliveryLock;
  // The delivery work item; it holds a reference to the stream while it is queued.
  MediaFoundationSamples::AsyncCallback<MKVStream> m_onDeliverQueued;
  bool m_deliveryQueued = false;  // under the delivery lock
  std::atomic<bool> m_needsMore{false};  // ComputeNeed() as of the last delivery scope
  DWORD m_trackNumber;
  BOOL m_bSelected = FALSE;
};
