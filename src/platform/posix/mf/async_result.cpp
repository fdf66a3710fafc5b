/*
 * Implements the asynchronous result object and the calls that create one or send one to a work
 * queue. MFInvokeCallback queues an existing result, while MFPutWorkItem wraps a bare callback in
 * a new one; both end in QueueResult.
 */
#include "async_result.h"

namespace platform::mf {

HRESULT AsyncResult::QueryInterface(REFIID riid, void** ppv) {
  void* match = (riid == IID_IUnknown || riid == IID_IMFAsyncResult) ? static_cast<IMFAsyncResult*>(this) : nullptr;
  return AnswerInterface(this, ppv, match);
}

HRESULT AsyncResult::GetState(IUnknown** ppunkState) {
  if (!ppunkState) return E_POINTER;
  *ppunkState = nullptr;
  if (!m_state) return E_POINTER;  // documented: no state object
  m_state.CopyTo(ppunkState);
  return S_OK;
}

HRESULT AsyncResult::GetObject(IUnknown** ppObject) {
  if (!ppObject) return E_POINTER;
  *ppObject = nullptr;
  if (!m_object) return E_POINTER;  // documented: no object
  m_object.CopyTo(ppObject);
  return S_OK;
}

}  // namespace platform::mf

using platform::mf::AsyncResult;

HRESULT MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback* pCallback, IUnknown* punkState,
                            IMFAsyncResult** ppAsyncResult) {
  if (!ppAsyncResult) return E_INVALIDARG;
  *ppAsyncResult = new (std::nothrow) AsyncResult(punkObject, pCallback, punkState);
  return *ppAsyncResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFInvokeCallback(IMFAsyncResult* pAsyncResult) {
  // The cast yields null both for a null argument and for another class's IMFAsyncResult, as
  // Callback and QueueResult need this class.
  auto* result = dynamic_cast<AsyncResult*>(pAsyncResult);
  if (!result || !result->Callback()) return E_INVALIDARG;
  // The callback chooses its queue; E_NOTIMPL (or any failure) means the standard one.
  DWORD flags = 0, queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  if (FAILED(result->Callback()->GetParameters(&flags, &queue)) || queue == MFASYNC_CALLBACK_QUEUE_UNDEFINED)
    queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  return platform::mf::QueueResult(queue, result);
}

HRESULT MFPutWorkItem(DWORD dwQueue, IMFAsyncCallback* pCallback, IUnknown* pState) {
  if (!pCallback) return E_INVALIDARG;
  platform::ComPtr<AsyncResult> result;
  // Attach takes over the reference the new object starts with. It is dropped on return, so the
  // queue needs a reference of its own to keep the result alive.
  result.Attach(new (std::nothrow) AsyncResult(nullptr, pCallback, pState));
  if (!result) return E_OUTOFMEMORY;
  return platform::mf::QueueResult(dwQueue, result.Get());
}
