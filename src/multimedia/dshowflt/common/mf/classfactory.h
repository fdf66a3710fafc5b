// The class object the server hands out for each class of its class table: it creates
// instances through the class's creation function and locks the module for LockServer.
#pragma once

#include "platform/win32.h"

namespace MediaFoundationSamples {

// Creates an object of one class: (outer unknown, interface id, out pointer).
using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// Not a BaseObject: a class object alone does not keep the module loaded; callers that keep
// one call LockServer. Created with one reference; Release destroys it at zero.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreateInstanceFn createInstance);
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // Aggregation is passed on to the creation function only for IID_IUnknown, the one
  // interface an aggregated object may be asked for.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;

  LONG m_cRef;
  CreateInstanceFn m_pfnCreateInstance;
};

}  // namespace MediaFoundationSamples
