// Declarations the mingw-w64 headers do not have, written from the platform's documentation.
#pragma once

#include <mfidl.h>

#ifndef __IMFByteStreamHandler_INTERFACE_DEFINED__
#define __IMFByteStreamHandler_INTERFACE_DEFINED__
// {BB420AA4-765B-4A1F-91FE-D6A8A143924C}
static const IID IID_IMFByteStreamHandler = {0xbb420aa4, 0x765b, 0x4a1f, {0x91, 0xfe, 0xd6, 0xa8, 0xa1, 0x43, 0x92, 0x4c}};

struct IMFByteStreamHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginCreateObject(IMFByteStream* pByteStream, LPCWSTR pwszURL, DWORD dwFlags,
                                                      IPropertyStore* pProps, IUnknown** ppIUnknownCancelCookie,
                                                      IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
  // Completes the operation started by BeginCreateObject, from the result object its callback
  // receives.
  virtual HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* pResult, MF_OBJECT_TYPE* pObjectType,
                                                    IUnknown** ppObject) = 0;
  // Takes the cookie that BeginCreateObject handed out through ppIUnknownCancelCookie.
  virtual HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown* pIUnknownCancelCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxNumberOfBytesRequiredForResolution(QWORD* pqwBytes) = 0;
};
#endif

// Audio subtypes the headers declare only for Windows 10 and later builds; the product targets
// earlier versions too and names them all the same (a system without the decoder simply has none).
#if !defined(WINVER) || WINVER < 0x0A00
static const GUID MFAudioFormat_ALAC = {0x00006C61, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
static const GUID MFAudioFormat_Opus = {0x0000704F, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
static const GUID MFAudioFormat_FLAC = {0x0000F1AC, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
#endif

// mfapi.h of mingw-w64 10 lacks the declaration (mfplat exports it).
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* pStream, IMFByteStream** ppByteStream);
