// Shared pieces of the platform's own COM objects.
#pragma once

#include <new>

#include "platform/com_ptr.h"
#include "platform/win32.h"

// Reference counting of a platform object; the object deletes itself at zero.
#define MKV_PLATFORM_REFCOUNTED                                                        \
 public:                                                                               \
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); } \
  ULONG STDMETHODCALLTYPE Release() override {                                         \
    LONG count = InterlockedDecrement(&m_cRef);                                        \
    if (count == 0) delete this;                                                       \
    return static_cast<ULONG>(count);                                                  \
  }                                                                                    \
                                                                                       \
 private:                                                                              \
  LONG m_cRef = 1;

namespace platform::mf {

// Answers a QueryInterface for one of the listed interface ids; E_NOINTERFACE otherwise.
template <class Object>
HRESULT AnswerInterface(Object* self, void** ppv, void* match) {
  if (!ppv) return E_POINTER;
  *ppv = match;
  if (!match) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

}  // namespace platform::mf
