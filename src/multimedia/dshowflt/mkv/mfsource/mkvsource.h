// MKVSource: the Media Foundation media source of one Matroska or WebM file.
//
// The byte stream handler creates it and opens it on a work-queue thread: opening reads the
// caller's byte stream (through a StreamReader), hands it to the demux core, builds one MKVStream
// per core output and a presentation descriptor over them. The pipeline then drives it through IMFMediaSource: Start, Pause and Stop are queued
// as operations and carried out one at a time on work-queue threads; their results reach the
// pipeline as events. The core reaches the streams only through the delivery entry points.
//
// Locks: m_lock (the source lock, shared with every stream) is held by every IMFMediaSource and
// event generator method and by every operation while it runs. Order: m_lock, then the operation
// queue's own lock; m_lock, then the core's locks. Blocking event waits are made with no lock held.
//
// Ownership: the source owns its event queue, presentation descriptor, reader and core, and holds
// its streams until Shutdown. Each stream holds a reference to the source for as long as it lives,
// so Shutdown releases the streams to break that cycle.
#pragma once

#include <array>
#include <atomic>

#include "common/mf/baseobject.h"
#include "common/mf/opqueue.h"
#include "common/mf/sourceop.h"
#include "mkv/demux/mkvsourcedelivery.h"
#include "mkv/mfsource/istreamreader.h"
#include "mkv/mftypes/mftypes.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

class CQzMkvDmxCore;
class MKVStream;

class MKVSource final : public MediaFoundationSamples::BaseObject,
                        public OpQueue<SourceOp>,
                        public IMFMediaSource,
                        public IMFRateControl,
                        public IMFRateSupport,
                        public IMFGetService,
                        public MKVSourceDelivery {
 public:
  // The most streams a source has: outputs beyond the first 32 get none.
  static constexpr DWORD kMaxStreams = 32;

  // A new source in STATE_INVALID with its core and its event queue; the caller receives the only
  // reference. E_POINTER, E_OUTOFMEMORY, or the event queue's failure.
  static HRESULT CreateInstance(MKVSource** source);

  // Opens the file over `byteStream`: the reader, the core, the streams and the presentation
  // descriptor. MF_E_BYTESTREAM_NOT_SEEKABLE for a byte stream that cannot seek,
  // MF_E_CANNOT_PARSE_BYTESTREAM for data that is no Matroska or WebM document,
  // MF_E_OPERATION_CANCELLED after CancelOpen. On failure the source has shut itself down. The
  // URL is not read (the data is the byte stream's); a null one is fine.
  HRESULT Open(IMFByteStream* byteStream, LPCWSTR url);
  // Makes a running or later Open give up (MF_E_OPERATION_CANCELLED) at its next read; once Open
  // has succeeded it changes nothing. Any thread, no lock.
  void CancelOpen();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMFMediaEventGenerator
  STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
  STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status, const PROPVARIANT* value) override;

  // IMFMediaSource
  STDMETHODIMP GetCharacteristics(DWORD* characteristics) override;
  STDMETHODIMP CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
  STDMETHODIMP Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                     const PROPVARIANT* startPosition) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Shutdown() override;

  // IMFRateControl
  STDMETHODIMP SetRate(BOOL thin, float rate) override;
  STDMETHODIMP GetRate(BOOL* thin, float* rate) override;

  // IMFRateSupport
  STDMETHODIMP GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
  STDMETHODIMP GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
  STDMETHODIMP IsRateSupported(BOOL thin, float rate, float* nearest) override;

  // IMFGetService
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override;

  // Delivery entry points, called by the core's outputs (streams found by the whole track number).
  HRESULT DeliverSample(DWORD trackNumber, IMFSample* sample) override;
  HRESULT EndOfStream(DWORD trackNumber) override;
  LONG NeedsMoreSamples(DWORD trackNumber) override;
  BOOL IsStreamSelected(DWORD trackNumber) override;
  void ReportError(HRESULT status) override;

  // ---- For the streams ---------------------------------------------------------------------------
  CRITICAL_SECTION* Lock() { return &m_lock; }
  // True from a Start with a position until that start has been carried out: the samples queued
  // ahead come from the old position, so no stream answers a request from its queue meanwhile
  // (read without the source lock, by a stream under its delivery lock).
  // While a data operation runs (its streams send what it delivered when it is done).
  bool ServingData() const { return (m_dataRequest.load(std::memory_order_acquire) & kDataServing) != 0; }
  bool RepositionPending() const { return m_repositionsPending.load(std::memory_order_acquire) > 0; }
  // Queues a plain operation (OP_PAUSE, OP_STOP).
  HRESULT QueueAsyncOperation(SourceOp::Operation op);
  // Queue an OP_REQUEST_DATA, which fills every stream's queue that has room (one at a time: while
  // one is queued, or running, asking again queues nothing more, or one more after the running
  // one), and an OP_END_OF_STREAM for the given start. They take no source lock (a stream calls
  // them under its delivery lock).
  HRESULT QueueRequestData();
  HRESULT QueueEndOfStream(LONGLONG startGeneration);
  // Counts the starts; under the source lock.
  LONGLONG StartGeneration() const { return m_startGeneration; }

  // ---- For tests ---------------------------------------------------------------------------------
  // How a track's Media Foundation type and sample layout are made (set before Open); tests
  // replace it to make the type of a track fail. S_FALSE: the track has no type (no stream).
  using MediaTypeFactory = HRESULT (*)(const CMkvTrackEntry& track, mftypes::StreamType& type);
  void SetMediaTypeFactory(MediaTypeFactory factory) { m_createMediaType = factory; }
  DWORD StreamCount();
  // The stream at table index `index` (a new reference), or null.
  HRESULT GetStreamByIndex(DWORD index, MKVStream** stream);
  CQzMkvDmxCore* Core() const { return m_pCore; }

 private:
  MKVSource();
  ~MKVSource() override;  // through Release only

  struct StreamEntry {
    MKVStream* stream = nullptr;  // counted
    DWORD trackNumber = 0;
  };

  // OpQueue
  HRESULT DispatchOperation(SourceOp* op) override;
  HRESULT ValidateOperation(SourceOp* op) override;
  HRESULT CompleteOperation(SourceOp* op);

  HRESULT HandleStart(StartOp* op);
  HRESULT HandlePause(SourceOp* op);
  HRESULT HandleStop(SourceOp* op);
  HRESULT HandleRequestData(SourceOp* op);
  HRESULT HandleEndOfStream(SourceOp* op);

  // The reader over the caller's byte stream, which must be able to seek.
  HRESULT CreateReader(IMFByteStream* byteStream);
  HRESULT BuildStreams();
  // One stream for one core output: S_OK with a stream added, S_FALSE when its track has no
  // Media Foundation type, or the reason it has none.
  HRESULT BuildStream(int outputIndex);
  HRESULT BuildPresentationDescriptor();
  // The streams a player gets without choosing: see SelectDefaultStreams in the source.
  HRESULT SelectDefaultStreams();
  // MF_PD_MIME_TYPE and MF_PD_TOTAL_FILE_SIZE.
  HRESULT SetPresentationAttributes();
  HRESULT CheckPresentationDescriptor(IMFPresentationDescriptor* descriptor);
  // The table entry for the whole track number, or null.
  MKVStream* FindStream(DWORD trackNumber);
  HRESULT MarkInProgress(SourceOp* op);
  HRESULT ShutdownLocked();
  void ReleaseStreams();

  LONG m_cRef = 1;
  CRITICAL_SECTION m_lock;
  platform::ComPtr<IMFMediaEventQueue> m_pEventQueue;
  platform::ComPtr<IMFPresentationDescriptor> m_pPresentationDescriptor;
  platform::ComPtr<IStreamReader> m_pReader;
  std::array<StreamEntry, kMaxStreams> m_streams{};
  DWORD m_count = 0;
  DWORD m_activeStreamCount = 0;
  // Counts the starts carried out; an end-of-stream operation carries the start it belongs to.
  LONGLONG m_startGeneration = 0;
  platform::ComPtr<SourceOp> m_pCurrentOp;
  CQzMkvDmxCore* m_pCore = nullptr;  // owned
  // The state the source is in once every queued Start, Pause and Stop has run: what Pause is
  // checked against when it is called. Under m_lock.
  MKVSourceState m_requestedState = STATE_INVALID;
  // Starts with a position queued and not yet carried out (raised by Start, lowered at the end of
  // HandleStart, both under m_lock).
  std::atomic<int> m_repositionsPending{0};
  // Ends a repositioning held by Start: once none is left, the streams answer their requests again.
  void EndReposition();
  // Cancelling races with the end of Open: whichever moves m_openPhase away from kOpening first
  // decides. m_openCancelled is what the reader checks.
  static constexpr int kOpening = 0, kOpened = 1, kOpenCancelled = 2;
  std::atomic<int> m_openPhase{kOpening};
  std::atomic<bool> m_openCancelled{false};
  // Where the data operation is: queued, running, and asked for again while running.
  static constexpr int kDataQueued = 1, kDataServing = 2, kDataAskedWhileServing = 4;
  std::atomic<int> m_dataRequest{0};
  // What the queues of all streams hold ahead together at most, in bytes: shared among the
  // selected streams, each at most MKVStream::kDefaultQueueBytes.
  static constexpr ULONGLONG kQueuedBytesBudget = 8 * 1024 * 1024;
  // The data operation fills the streams in turns of at most this many blocks each, earliest in
  // the file first, so that one stream's queue does not fill while another waits for its first
  // sample (after a seek), and the streams' positions in the file stay close. Under m_lock; 0
  // outside a turn, which belongs to the track m_turnTrack (only its questions count the turn
  // down).
  static constexpr int kBlocksPerTurn = 4;
  int m_blocksLeftInTurn = 0;
  DWORD m_turnTrack = kNoTrackNumber;
  MediaTypeFactory m_createMediaType;
};
