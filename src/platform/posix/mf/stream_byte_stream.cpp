// MFCreateMFByteStreamOnStream: a byte stream over an application's IStream. Reads and writes
// go to the stream at the byte stream's own position; the length is the stream's (Stat).
#include <mutex>

#include "async_result.h"
#include "attribute_store.h"

namespace platform::mf {
namespace {

// Presents an IStream as a byte stream that keeps its own position and moves the IStream there
// before each transfer. Read and Write do the work under one lock; BeginRead and BeginWrite run
// them on the calling thread, then pack the status and byte count into an async result whose
// callback is queued. EndRead and EndWrite unpack that result. Close drops the IStream, after
// which transfers and length calls answer MF_E_SHUTDOWN, while the position can still be read and
// set.
class StreamByteStream final : public AttributesImpl<IMFAttributes>, public IMFByteStream {
  MKV_PLATFORM_REFCOUNTED

 public:
  explicit StreamByteStream(IStream* stream) : m_stream(stream) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = nullptr;
    // Both base classes contain an IUnknown. COM identity needs the same pointer for every
    // IUnknown query, so the one of IMFByteStream is used throughout.
    if (riid == IID_IUnknown || riid == IID_IMFByteStream)
      match = static_cast<IMFByteStream*>(this);
    else if (riid == IID_IMFAttributes)
      match = static_cast<IMFAttributes*>(this);
    return AnswerInterface(static_cast<IMFByteStream*>(this), ppv, match);
  }

  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pdwCapabilities) override {
    if (!pdwCapabilities) return E_POINTER;
    *pdwCapabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_WRITABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetLength(QWORD* pqwLength) override {
    if (!pqwLength) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_stream) return MF_E_SHUTDOWN;
    STATSTG stat{};
    // STATFLAG_NONAME keeps the stream from allocating a name, which would have to be freed here.
    HRESULT hr = m_stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) *pqwLength = stat.cbSize.QuadPart;
    return hr;
  }

  // Leaves m_position alone, so after a cut it may lie beyond the new end.
  HRESULT STDMETHODCALLTYPE SetLength(QWORD qwLength) override {
    std::lock_guard guard(m_lock);
    if (!m_stream) return MF_E_SHUTDOWN;
    ULARGE_INTEGER size;
    size.QuadPart = qwLength;
    return m_stream->SetSize(size);
  }

  HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* pqwPosition) override {
    if (!pqwPosition) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pqwPosition = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD qwPosition) override {
    // The position is later passed to IStream::Seek as a signed 64-bit number, where a larger
    // value would turn negative. A position past the end of the stream is accepted.
    if (qwPosition > static_cast<QWORD>(INT64_MAX)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_position = qwPosition;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* pfEndOfStream) override {
    if (!pfEndOfStream) return E_POINTER;
    QWORD length = 0;
    // Called before the guard below, because GetLength takes m_lock itself and the mutex is not
    // recursive. A position equal to the length counts as the end.
    HRESULT hr = GetLength(&length);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(m_lock);
    *pfEndOfStream = m_position >= length;
    return S_OK;
  }

  // Fewer bytes (or none) at the end of the stream is a success.
  HRESULT STDMETHODCALLTYPE Read(BYTE* pb, ULONG cb, ULONG* pcbRead) override {
    // A null `pb` is allowed only when no bytes are asked for.
    if (!pcbRead || (!pb && cb)) return E_INVALIDARG;
    *pcbRead = 0;
    // Held over both the seek and the read, so that another call on this object can't move the
    // stream between them.
    std::lock_guard guard(m_lock);
    if (!m_stream) return MF_E_SHUTDOWN;
    HRESULT hr = MoveStreamHere();
    ULONG got = 0;
    if (SUCCEEDED(hr)) hr = m_stream->Read(pb, cb, &got);
    if (FAILED(hr)) return hr;
    // Advances by what arrived, not by what was asked for: at position 100 with 20 bytes left, a
    // request for 50 returns 20 and moves to 120. A failed read leaves the position as it was and
    // reports 0 bytes.
    m_position += got;
    *pcbRead = got;
    return S_OK;
  }

  // Reads before it returns, so the caller waits for the stream here. The returned code only tells
  // whether the callback could be queued; a failure of the read itself comes out of EndRead.
  HRESULT STDMETHODCALLTYPE BeginRead(BYTE* pb, ULONG cb, IMFAsyncCallback* pCallback, IUnknown* punkState) override {
    if (!pCallback) return E_INVALIDARG;
    ULONG got = 0;
    const HRESULT status = Read(pb, cb, &got);
    return Complete(status, got, pCallback, punkState);
  }
  HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* pResult, ULONG* pcbRead) override { return End(pResult, pcbRead); }

  HRESULT STDMETHODCALLTYPE Write(const BYTE* pb, ULONG cb, ULONG* pcbWritten) override {
    if (!pcbWritten || (!pb && cb)) return E_INVALIDARG;
    *pcbWritten = 0;
    std::lock_guard guard(m_lock);
    if (!m_stream) return MF_E_SHUTDOWN;
    HRESULT hr = MoveStreamHere();
    ULONG written = 0;
    if (SUCCEEDED(hr)) hr = m_stream->Write(pb, cb, &written);
    if (FAILED(hr)) return hr;
    m_position += written;
    *pcbWritten = written;
    return S_OK;
  }
  // Works as BeginRead does. The stream's Write has already returned when this does, so `pb` isn't
  // used by this object afterwards.
  HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE* pb, ULONG cb, IMFAsyncCallback* pCallback,
                                       IUnknown* punkState) override {
    if (!pCallback) return E_INVALIDARG;
    ULONG written = 0;
    const HRESULT status = Write(pb, cb, &written);
    return Complete(status, written, pCallback, punkState);
  }
  HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult* pResult, ULONG* pcbWritten) override {
    return End(pResult, pcbWritten);
  }

  // Moves only m_position; the application's stream follows at the next transfer. The unnamed
  // flags argument is ignored, and a rejected seek changes nothing.
  HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN SeekOrigin, LONGLONG llSeekOffset, DWORD,
                                 QWORD* pqwCurrentPosition) override {
    std::lock_guard guard(m_lock);
    LONGLONG base;
    if (SeekOrigin == msoBegin)
      base = 0;
    else if (SeekOrigin == msoCurrent)
      base = static_cast<LONGLONG>(m_position);
    else
      return E_INVALIDARG;
    // base is not negative, so adding a negative offset can't overflow, while a positive one is
    // tested by subtraction. From position 100, an offset of -100 gives 0 and is accepted; -150
    // would give -50 and is refused.
    if ((llSeekOffset < 0 && base + llSeekOffset < 0) || (llSeekOffset > 0 && base > INT64_MAX - llSeekOffset))
      return E_INVALIDARG;
    m_position = static_cast<QWORD>(base + llSeekOffset);
    if (pqwCurrentPosition) *pqwCurrentPosition = m_position;
    return S_OK;
  }

  // This object buffers nothing: each Write has already passed its bytes to the stream.
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard guard(m_lock);
    // Waits for a transfer in progress through m_lock, then lets go of the stream. Closing twice
    // does no harm, as the pointer is just null already.
    m_stream.Reset();
    return S_OK;
  }

 private:
  ~StreamByteStream() = default;

  // The application's stream is positioned by others too: every access sets it first.
  HRESULT MoveStreamHere() {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(m_position);
    // The caller holds m_lock and has checked that m_stream isn't null. The resulting position
    // isn't needed, hence the null.
    return m_stream->Seek(to, STREAM_SEEK_SET, nullptr);
  }

  // The transfer is made at once; the callback learns of it on a work-queue thread.
  static HRESULT Complete(HRESULT status, ULONG count, IMFAsyncCallback* callback, IUnknown* state) {
    ComPtr<IUnknown> completion;
    // Attach takes over the reference the new object starts with; assigning the pointer instead
    // would add a second one and leak the object.
    completion.Attach(new (std::nothrow) TransferCount(count));
    if (!completion) return E_OUTOFMEMORY;
    ComPtr<AsyncResult> result;
    result.Attach(new (std::nothrow) AsyncResult(completion.Get(), callback, state));
    if (!result) return E_OUTOFMEMORY;
    // Must come before the callback is queued, since it may call EndRead on another thread at once
    // and read the status.
    result->SetStatus(status);
    return MFInvokeCallback(result.Get());
  }
  static HRESULT End(IMFAsyncResult* result, ULONG* count) {
    if (!result || !count) return E_INVALIDARG;
    ComPtr<IUnknown> object;
    if (FAILED(result->GetObject(&object))) return E_INVALIDARG;
    // Accepts only a result that carries a TransferCount, the object Complete puts there; any
    // other result is answered with E_INVALIDARG.
    auto* transfer = dynamic_cast<TransferCount*>(object.Get());
    if (!transfer) return E_INVALIDARG;
    *count = transfer->count;
    // Hands back the status of the transfer, so a failed Read surfaces here, with a count of 0.
    return result->GetStatus();
  }

  // Carries the byte count from Complete to End as the object of the async result. The count is
  // const, so the callback's thread can read it without a lock.
  class TransferCount final : public IUnknown {
    MKV_PLATFORM_REFCOUNTED

   public:
    explicit TransferCount(ULONG bytes) : count(bytes) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return AnswerInterface(this, ppv, riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr);
    }
    const ULONG count;

   private:
    ~TransferCount() = default;
  };

  std::mutex m_lock;  // guards the stream and the position
  ComPtr<IStream> m_stream;  // null once closed
  // Starts at 0 wherever the application's stream stands at that moment.
  QWORD m_position = 0;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateMFByteStreamOnStream(IStream* pStream, IMFByteStream** ppByteStream) {
  if (!pStream || !ppByteStream) return E_POINTER;
  *ppByteStream = nullptr;
  platform::ComPtr<platform::mf::StreamByteStream> stream;
  // Held by a smart pointer until Detach passes the creator's reference on to the caller.
  stream.Attach(new (std::nothrow) platform::mf::StreamByteStream(pStream));
  if (!stream) return E_OUTOFMEMORY;
  *ppByteStream = static_cast<IMFByteStream*>(stream.Detach());
  return S_OK;
}
