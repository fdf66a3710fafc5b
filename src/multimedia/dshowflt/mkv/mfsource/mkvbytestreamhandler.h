// MKVByteStreamHandler: turns a byte stream into an MKVSource for the platform's source resolver.
// BeginCreateObject returns at once: the source is opened on a work-queue thread (the whole file
// header is parsed there, and the cluster index of a file without cues is built), and the
// caller's callback is invoked when that is done; it calls EndCreateObject to receive the source.
// The cancel cookie handed out names the creation for CancelObjectCreation, which makes the open
// give up; the creation then ends with MF_E_OPERATION_CANCELLED.
//
// Each pending creation is kept with its asynchronous result until its EndCreateObject, so
// several creations on one handler each end with their own source.
//
// Locks: m_lock guards m_pending only; it is never held while a source opens or a callback runs.
#pragma once

#include <vector>

#include "common/mf/asynccb.h"
#include "common/mf/baseobject.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

class MKVSource;

// The creation function the class factory calls for the handler's class: (outer unknown,
// interface id, out pointer). CLASS_E_NOAGGREGATION with an outer unknown.
HRESULT CreateHandler(IUnknown* outer, REFIID iid, void** out);

class MKVByteStreamHandler final : public MediaFoundationSamples::BaseObject, public IMFByteStreamHandler {
 public:
  // What deciding needs: the EBML header at the start of the data, with the document type.
  static constexpr QWORD kBytesForResolution = 4096;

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
    IMFAsyncResult* result;  // counted: the caller's, completed when the open is done
    MKVSource* source;       // counted
    IUnknown* cookie;        // counted: the cancel cookie, also the open work item's state
    IMFByteStream* byteStream;  // counted until the open has run
  };

  // The open of one creation, on a work-queue thread; completes the caller's result.
  HRESULT OnOpen(IMFAsyncResult* workItem);
  // Forgets a creation and shuts its source down (no completion will hand it out).
  void Abandon(IMFAsyncResult* result);

  LONG m_cRef = 1;
  CRITICAL_SECTION m_lock;  // guards m_pending
  std::vector<Pending> m_pending;
  MediaFoundationSamples::AsyncCallback<MKVByteStreamHandler> m_openCallback;
};
