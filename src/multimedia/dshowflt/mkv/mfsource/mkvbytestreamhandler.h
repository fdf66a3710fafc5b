// MKVByteStreamHandler: turns a byte stream into an MKVSource for the platform's source resolver.
// BeginCreateObject creates the source and opens it synchronously on the caller's thread (the
// whole file header is parsed there); only the completion runs on a work queue, where the
// caller's callback calls EndCreateObject to receive the source.
//
// Each pending creation is kept with its asynchronous result until its EndCreateObject, so
// several creations on one handler each end with their own source.
#pragma once

#include <vector>

#include "common/mf/baseobject.h"
#include "platform/win32.h"

class MKVSource;

// The creation function the class factory calls for the handler's class: (outer unknown,
// interface id, out pointer). CLASS_E_NOAGGREGATION with an outer unknown.
HRESULT CreateHandler(IUnknown* outer, REFIID iid, void** out);

class MKVByteStreamHandler final : public MediaFoundationSamples::BaseObject, public IMFByteStreamHandler {
 public:
  // The longest origin name that is used, terminator included; a longer one is ignored and the
  // URL argument is used instead.
  static constexpr UINT32 kMaxOriginNameChars = 1300;

  MKVByteStreamHandler();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IMFByteStreamHandler
  STDMETHODIMP BeginCreateObject(IMFByteStream* byteStream, LPCWSTR url, DWORD flags, IPropertyStore* props,
                                 IUnknown** cancelCookie, IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* objectType, IUnknown** object) override;
  STDMETHODIMP CancelObjectCreation(IUnknown* cancelCookie) override;
  STDMETHODIMP GetMaxNumberOfBytesRequiredForResolution(QWORD* bytes) override;

  // Creations begun and not yet ended (for tests).
  size_t PendingCount();

 private:
  ~MKVByteStreamHandler() override;  // through Release only

  struct Pending {
    IMFAsyncResult* result;  // counted
    MKVSource* source;       // counted
  };

  LONG m_cRef = 1;
  CRITICAL_SECTION m_lock;  // guards m_pending
  std::vector<Pending> m_pending;
};
