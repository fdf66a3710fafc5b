// CountedCallback: the IUnknown of an IMFAsyncCallback that counts its own references and deletes
// itself at the last Release, starting at one for its creator. The class derived from it (named as
// the template argument) supplies Invoke; GetParameters asks for the work queue's defaults.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace mkvtool {

template <class Derived>
class CountedCallback : public IMFAsyncCallback {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMFAsyncCallback)) {
      *ppv = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG count = --m_cRef;
    if (count == 0) delete static_cast<Derived*>(this);
    return count;
  }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }

 protected:
  CountedCallback() = default;
  ~CountedCallback() = default;
  CountedCallback(const CountedCallback&) = delete;
  CountedCallback& operator=(const CountedCallback&) = delete;

 private:
  std::atomic<ULONG> m_cRef{1};
};

}  // namespace mkvtool
