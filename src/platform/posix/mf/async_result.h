// The platform's IMFAsyncResult: the object, callback and state of one asynchronous call, and
// its status. MFInvokeCallback and the work queue reach the callback through it.
#pragma once

#include "block_pool.h"
#include "com_object.h"

namespace platform::mf {

class AsyncResult final : public IMFAsyncResult, public PooledObject {
  MKV_PLATFORM_REFCOUNTED

 public:
  AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
      : m_object(object), m_callback(callback), m_state(state) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetState(IUnknown** ppunkState) override;
  HRESULT STDMETHODCALLTYPE GetStatus() override { return __atomic_load_n(&m_status, __ATOMIC_SEQ_CST); }
  HRESULT STDMETHODCALLTYPE SetStatus(HRESULT hrStatus) override {
    __atomic_store_n(&m_status, hrStatus, __ATOMIC_SEQ_CST);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObject(IUnknown** ppObject) override;
  IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() override { return m_state.Get(); }

  IMFAsyncCallback* Callback() const { return m_callback.Get(); }

 private:
  ~AsyncResult() = default;

  ComPtr<IUnknown> m_object;
  ComPtr<IMFAsyncCallback> m_callback;
  ComPtr<IUnknown> m_state;
  HRESULT m_status = S_OK;
};

// Puts a result on a work queue: a work-queue thread will call its callback's Invoke with it.
HRESULT QueueResult(DWORD queue, AsyncResult* result);

}  // namespace platform::mf
