// IStreamReader over the caller's IMFByteStream. It has no lock: the read position is the
// byte stream's own, and callers serialise their reads and always pass absolute positions.
#pragma once

#include "mkv/mfsource/istreamreader.h"

class StreamReader final : public IStreamReader {
 public:
  // Takes a counted reference to `byteStream`. The reference count starts at 1. While the
  // byte stream is null every call but AddRef and Release answers E_NOINTERFACE.
  explicit StreamReader(IMFByteStream* byteStream);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  // S_OK when every byte was read, S_FALSE for fewer; the byte stream's failures unchanged.
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  // Both outputs receive the byte stream's length (0 when it cannot say); E_POINTER for a null one.
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // IStreamReader
  STDMETHODIMP Flush() override;
  STDMETHODIMP Seek(DWORD origin, LONGLONG offset, DWORD flags, QWORD* newPosition) override;
  STDMETHODIMP SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) override;

 private:
  ~StreamReader();  // through Release only

  IMFByteStream* m_pByteStream;  // counted
  LONG m_cRef = 1;
};
