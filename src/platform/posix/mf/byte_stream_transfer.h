// What the platform's byte streams share: completing an asynchronous read or write (made at once,
// reported on a work-queue thread) and moving a position by a Seek.
#pragma once

#include <cstdint>
#include <new>

#include "async_result.h"

namespace platform::mf {

// What BeginRead or BeginWrite hands to EndRead or EndWrite through the result's object: the
// number of bytes moved.
class TransferCount final : public IUnknown {
  MKV_PLATFORM_REFCOUNTED

 public:
  explicit TransferCount(ULONG bytes) : count(bytes) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(this, ppv, riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr);
  }
  const ULONG count;

 private:
  ~TransferCount() = default;
};

// The transfer has been made with this status and count; the callback learns of it on a
// work-queue thread.
inline HRESULT CompleteTransfer(HRESULT status, ULONG count, IMFAsyncCallback* callback, IUnknown* state) {
  ComPtr<IUnknown> completion;
  completion.Attach(new (std::nothrow) TransferCount(count));
  if (!completion) return E_OUTOFMEMORY;
  ComPtr<AsyncResult> result;
  result.Attach(new (std::nothrow) AsyncResult(completion.Get(), callback, state));
  if (!result) return E_OUTOFMEMORY;
  result->SetStatus(status);
  return MFInvokeCallback(result.Get());
}

// EndRead and EndWrite: the count and status CompleteTransfer put in the result.
inline HRESULT EndTransfer(IMFAsyncResult* result, ULONG* count) {
  if (!result || !count) return E_INVALIDARG;
  ComPtr<IUnknown> object;
  if (FAILED(result->GetObject(&object))) return E_INVALIDARG;
  auto* transfer = dynamic_cast<TransferCount*>(object.Get());
  if (!transfer) return E_INVALIDARG;
  *count = transfer->count;
  return result->GetStatus();
}

// Seek's arithmetic: moves `position` by `offset` from the start or from itself. A position
// before the start or beyond INT64_MAX is E_INVALIDARG and leaves `position` as it was.
inline HRESULT SeekPosition(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, QWORD& position) {
  LONGLONG base;
  if (origin == msoBegin)
    base = 0;
  else if (origin == msoCurrent)
    base = static_cast<LONGLONG>(position);
  else
    return E_INVALIDARG;
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return E_INVALIDARG;
  position = static_cast<QWORD>(base + offset);
  return S_OK;
}

}  // namespace platform::mf
