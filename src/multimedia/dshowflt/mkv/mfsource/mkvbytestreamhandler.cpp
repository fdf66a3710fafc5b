#include "mkv/mfsource/mkvbytestreamhandler.h"

#include <new>

#include "common/mf/autolock.h"
#include "mkv/mfsource/mkvsource.h"
#include "platform/com_ptr.h"

using platform::ComPtr;

HRESULT CreateHandler(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The handler starts with a count of one, which belongs to this function. A successful
  // QueryInterface raises it to two and the Release below leaves one for the caller; a failed one
  // leaves it at one, so that Release deletes the handler.
  MKVByteStreamHandler* handler = new (std::nothrow) MKVByteStreamHandler();
  if (!handler) return E_OUTOFMEMORY;
  HRESULT hr = handler->QueryInterface(iid, out);
  handler->Release();  // the handler lives on only if the QueryInterface succeeded
  return hr;
}

namespace {

// The cancel cookie of one creation: an object of its own, compared by identity.
class CreationCookie final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

 private:
  LONG m_cRef = 1;
};

void ReleasePending(IMFAsyncResult* result, MKVSource* source, IUnknown* cookie, IMFByteStream* byteStream) {
  if (source) {
    source->Shutdown();
    source->Release();
  }
  if (result) result->Release();
  if (cookie) cookie->Release();
  if (byteStream) byteStream->Release();
}

}  // namespace

MKVByteStreamHandler::MKVByteStreamHandler() : m_openCallback(this, &MKVByteStreamHandler::OnOpen) {
  InitializeCriticalSection(&m_lock);
}

MKVByteStreamHandler::~MKVByteStreamHandler() {
  // Creations never ended: their sources must be shut down to be freed. (A creation whose open
  // is still queued holds this handler through the work item, so none is running here.)
  for (Pending& pending : m_pending) ReleasePending(pending.result, pending.source, pending.cookie, pending.byteStream);
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP MKVByteStreamHandler::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMFByteStreamHandler) {
    *ppv = static_cast<IMFByteStreamHandler*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MKVByteStreamHandler::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) MKVByteStreamHandler::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP MKVByteStreamHandler::BeginCreateObject(IMFByteStream* byteStream, LPCWSTR /*url*/, DWORD flags,
                                                     IPropertyStore* /*props*/, IUnknown** cancelCookie,
                                                     IMFAsyncCallback* callback, IUnknown* state) {
  if (cancelCookie) *cancelCookie = nullptr;
  if (!byteStream || !callback) return E_POINTER;
  if (!(flags & MF_RESOLUTION_MEDIASOURCE)) return E_INVALIDARG;

  ComPtr<MKVSource> source;
  HRESULT hr = MKVSource::CreateInstance(&source);
  if (FAILED(hr)) return hr;
  ComPtr<IMFAsyncResult> result;
  hr = MFCreateAsyncResult(static_cast<IMFMediaSource*>(source.Get()), callback, state, &result);
  if (FAILED(hr)) {
    source->Shutdown();
    return hr;
  }
  ComPtr<IUnknown> cookie;
  cookie.Attach(new (std::nothrow) CreationCookie());
  if (!cookie) {
    source->Shutdown();
    return E_OUTOFMEMORY;
  }
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    try {
      m_pending.push_back({result.Get(), source.Get(), cookie.Get(), byteStream});
    } catch (const std::bad_alloc&) {
      source->Shutdown();
      return E_OUTOFMEMORY;
    }
    result->AddRef();
    source->AddRef();
    cookie->AddRef();
    byteStream->AddRef();
  }
  // The open runs on a work queue; the work item holds this handler (through the callback).
  hr = MFPutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, &m_openCallback, cookie.Get());
  if (FAILED(hr)) {
    Abandon(result.Get());
    return hr;
  }
  if (cancelCookie) *cancelCookie = cookie.Detach();
  return S_OK;
}

HRESULT MKVByteStreamHandler::OnOpen(IMFAsyncResult* workItem) {
  ComPtr<IUnknown> cookie;
  if (!workItem || FAILED(workItem->GetState(&cookie)) || !cookie) return E_UNEXPECTED;

  ComPtr<IMFAsyncResult> result;
  ComPtr<MKVSource> source;
  ComPtr<IMFByteStream> byteStream;
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (Pending& pending : m_pending) {
      if (pending.cookie != cookie.Get()) continue;
      result = pending.result;
      source = pending.source;
      byteStream.Attach(pending.byteStream);  // the open is the byte stream's last use here
      pending.byteStream = nullptr;
      break;
    }
  }
  if (!result) return S_OK;  // the creation is gone already

  HRESULT hr = source->Open(byteStream.Get(), nullptr);
  byteStream.Reset();
  result->SetStatus(hr);
  // Completion: the caller's callback calls EndCreateObject, which hands the source out or, for a
  // failure, forgets it.
  hr = MFInvokeCallback(result.Get());
  if (FAILED(hr)) Abandon(result.Get());
  return S_OK;
}

void MKVByteStreamHandler::Abandon(IMFAsyncResult* result) {
  Pending found{};
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->result != result) continue;
      found = *it;
      m_pending.erase(it);
      break;
    }
  }
  ReleasePending(found.result, found.source, found.cookie, found.byteStream);
}

STDMETHODIMP MKVByteStreamHandler::EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* objectType,
                                                   IUnknown** object) {
  if (!result || !objectType || !object) return E_POINTER;
  *objectType = MF_OBJECT_INVALID;
  *object = nullptr;

  Pending found{};
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->result != result) continue;
      found = *it;
      m_pending.erase(it);
      break;
    }
  }
  if (!found.source) return E_UNEXPECTED;  // no creation of this handler is pending for that result
  ComPtr<MKVSource> source;
  source.Attach(found.source);
  found.result->Release();
  found.cookie->Release();
  if (found.byteStream) found.byteStream->Release();  // ended before its open ran

  HRESULT hr = result->GetStatus();
  if (SUCCEEDED(hr)) {
    hr = source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    if (SUCCEEDED(hr)) *objectType = MF_OBJECT_MEDIASOURCE;
  }
  if (FAILED(hr)) source->Shutdown();  // nobody will own it
  return hr;
}

STDMETHODIMP MKVByteStreamHandler::CancelObjectCreation(IUnknown* cancelCookie) {
  if (!cancelCookie) return E_INVALIDARG;
  ComPtr<MKVSource> source;
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (Pending& pending : m_pending)
      if (pending.cookie == cancelCookie) source = pending.source;
  }
  // The open gives up at its next read (or at once, if it has not begun) and the creation ends
  // with MF_E_OPERATION_CANCELLED; the callback is still invoked. A creation already completed
  // or ended is left as it is.
  if (source) source->CancelOpen();
  return S_OK;
}

STDMETHODIMP MKVByteStreamHandler::GetMaxNumberOfBytesRequiredForResolution(QWORD* bytes) {
  if (!bytes) return E_POINTER;
  *bytes = kBytesForResolution;
  return S_OK;
}

size_t MKVByteStreamHandler::PendingCount() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  return m_pending.size();
}
