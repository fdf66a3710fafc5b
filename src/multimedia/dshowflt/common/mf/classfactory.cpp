/*
 * Passes creation requests to the function given at construction, after refusing aggregation with
 * any interface id but IID_IUnknown. The factory's own life runs on an interlocked count that
 * starts at 1.
 */
#include "common/mf/classfactory.h"

#include "common/mf/modulelock.h"

namespace MediaFoundationSamples {

ClassFactory::ClassFactory(CreateInstanceFn createInstance) : m_cRef(1), m_pfnCreateInstance(createInstance) {}

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  // The local count is returned because m_cRef is gone once the object has deleted itself.
  return static_cast<ULONG>(count);
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (outer && !IsEqualIID(iid, IID_IUnknown)) {
    // This refusal never reaches the creation function, so a null out has to be tolerated here.
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  return m_pfnCreateInstance(outer, iid, out);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock)
    LockModule();
  else
    UnlockModule();
  return S_OK;
}

}  // namespace MediaFoundationSamples
