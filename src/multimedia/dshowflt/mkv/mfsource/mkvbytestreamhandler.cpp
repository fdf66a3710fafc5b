/*
 * Creates an MKVSource for each request and hands it over in two steps. BeginCreateObject opens
 * the source, records it with its asynchronous result in m_pending and invokes the callback;
 * EndCreateObject finds the entry by that result and passes the source on. m_lock guards the list,
 * and each entry owns one reference to its result and one to its source. A source that leaves the
 * handler without reaching a caller is shut down first.
 */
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

MKVByteStreamHandler::MKVByteStreamHandler() { InitializeCriticalSection(&m_lock); }

MKVByteStreamHandler::~MKVByteStreamHandler() {
  // Creations never ended: their sources were opened and must be shut down to be freed.
  for (Pending& pending : m_pending) {
    pending.source->Shutdown();
    pending.source->Release();
    pending.result->Release();
  }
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

STDMETHODIMP MKVByteStreamHandler::BeginCreateObject(IMFByteStream* byteStream, LPCWSTR url, DWORD flags,
                                                     IPropertyStore* /*props*/, IUnknown** cancelCookie,
                                                     IMFAsyncCallback* callback, IUnknown* state) {
  if (!byteStream || !callback) return E_POINTER;
  if (!(flags & MF_RESOLUTION_MEDIASOURCE)) return E_INVALIDARG;

  // This local pointer keeps the creation reference, so every early return below lets go of the
  // source without further code.
  ComPtr<MKVSource> source;
  HRESULT hr = MKVSource::CreateInstance(&source);
  if (FAILED(hr)) return hr;

  // The byte stream's origin name, when it has one that fits, else the URL argument.
  WCHAR originName[kMaxOriginNameChars];
  LPCWSTR openUrl = url;
  ComPtr<IMFAttributes> attributes;
  if (SUCCEEDED(byteStream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attributes))) &&
      SUCCEEDED(attributes->GetString(MF_BYTESTREAM_ORIGIN_NAME, originName, kMaxOriginNameChars, nullptr)))
    openUrl = originName;

  hr = source->Open(byteStream, openUrl);
  if (FAILED(hr)) return hr;  // the source has shut itself down; no completion is reported

  ComPtr<IMFAsyncResult> result;
  hr = MFCreateAsyncResult(static_cast<IMFMediaSource*>(source.Get()), callback, state, &result);
  if (FAILED(hr)) {
    source->Shutdown();
    return hr;
  }
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    // The entry holds plain pointers, and the references are added only after push_back has
    // succeeded, so a failed allocation has no counts to undo. Both happen under one lock, so
    // EndCreateObject cannot find an entry that is not yet counted.
    try {
      m_pending.push_back({result.Get(), source.Get()});
    } catch (const std::bad_alloc&) {
      source->Shutdown();
      return E_OUTOFMEMORY;
    }
    result->AddRef();
    source->AddRef();
  }
  if (cancelCookie) *cancelCookie = nullptr;
  // The entry must be in the list before this call: the callback may run on another thread and
  // reach EndCreateObject before MFInvokeCallback returns.
  hr = MFInvokeCallback(result.Get());
  if (FAILED(hr)) {
    // No completion will come: forget this creation again.
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->result == result.Get()) {
        it->result->Release();
        it->source->Shutdown();
        it->source->Release();
        m_pending.erase(it);
        break;
      }
    }
  }
  return hr;
}

STDMETHODIMP MKVByteStreamHandler::EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* objectType,
                                                   IUnknown** object) {
  if (!result || !objectType || !object) return E_POINTER;
  *objectType = MF_OBJECT_INVALID;
  *object = nullptr;

  ComPtr<MKVSource> source;
  {
    MediaFoundationSamples::AutoLock lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if (it->result == result) {
        // Attach takes over the list's reference without adding one. The entry is erased under the
        // lock, so a second call with the same result finds nothing, and the calls into the source
        // below run with the lock released.
        source.Attach(it->source);
        it->result->Release();
        m_pending.erase(it);
        break;
      }
    }
  }
  if (!source) return E_UNEXPECTED;  // no creation of this handler is pending for that result

  HRESULT hr = result->GetStatus();
  if (SUCCEEDED(hr)) {
    // The caller gets a reference of its own here; the local pointer drops the one taken from the
    // list on return.
    hr = source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    if (SUCCEEDED(hr)) *objectType = MF_OBJECT_MEDIASOURCE;
  }
  if (FAILED(hr)) source->Shutdown();  // nobody will own it
  return hr;
}

STDMETHODIMP MKVByteStreamHandler::CancelObjectCreation(IUnknown* /*cancelCookie*/) { return E_NOTIMPL; }

STDMETHODIMP MKVByteStreamHandler::GetMaxNumberOfBytesRequiredForResolution(QWORD* /*bytes*/) { return E_NOTIMPL; }

size_t MKVByteStreamHandler::PendingCount() {
  MediaFoundationSamples::AutoLock lock(m_lock);
  return m_pending.size();
}
