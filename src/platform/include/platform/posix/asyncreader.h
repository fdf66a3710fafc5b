// The DirectShow asynchronous reader interface, for non-Windows hosts: the layout and the
// method names of the platform's IAsyncReader. The allocator and sample interfaces it names are
// only declared; nothing here uses them.
#pragma once

#include "platform/posix/guid.h"
#include "platform/posix/types.h"

struct IMemAllocator;
struct IMediaSample;
struct ALLOCATOR_PROPERTIES;

struct IAsyncReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                                     IMemAllocator** ppActual) = 0;
  virtual HRESULT STDMETHODCALLTYPE Request(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* pSample) = 0;
  // Reads lLength bytes at llPosition: S_OK when all were read, S_FALSE for fewer.
  virtual HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
};
