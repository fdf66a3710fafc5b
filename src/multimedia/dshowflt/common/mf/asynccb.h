// AsyncCallback: an IMFAsyncCallback that calls a member function of its parent. It is a member
// of the parent and has no count of its own: AddRef and Release are the parent's, so a work
// item that holds the callback keeps the parent alive.
#pragma once

#include "platform/win32.h"

namespace MediaFoundationSamples {

template <class T>
class AsyncCallback : public IMFAsyncCallback {
 public:
  using InvokeFn = HRESULT (T::*)(IMFAsyncResult* pAsyncResult);

  AsyncCallback(T* pParent, InvokeFn fn) : m_pParent(pParent), m_pInvokeFn(fn) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      *ppv = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return m_pParent->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_pParent->Release(); }

  // The work queue's defaults.
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* pAsyncResult) override { return (m_pParent->*m_pInvokeFn)(pAsyncResult); }

 private:
  T* m_pParent;  // not counted: the callback lives inside it
  InvokeFn m_pInvokeFn;
};

}  // namespace MediaFoundationSamples
