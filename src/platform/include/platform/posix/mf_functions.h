// Media Foundation platform functions for non-Windows hosts.
#pragma once

#include <functional>

#include "platform/posix/dshow.h"
#include "platform/posix/mf_interfaces.h"
#include "platform/posix/stream.h"

// Start-up and shut-down of the platform: work items are refused (MF_E_SHUTDOWN) outside a
// MFStartup/MFShutdown pair. Calls nest: the platform stops with the last MFShutdown.
HRESULT MFStartup(ULONG Version, DWORD dwFlags = MFSTARTUP_FULL);
HRESULT MFShutdown();

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
HRESULT MFCreateMediaType(IMFMediaType** ppMFType);
// Fills a media type from a DirectShow one (its items are replaced): video info, MPEG video and
// wave formats field by field; any other format keeps its block in MF_MT_USER_DATA.
HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType);

HRESULT MFCreateEventQueue(IMFMediaEventQueue** ppMediaEventQueue);
HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                           const PROPVARIANT* pvValue, IMFMediaEvent** ppEvent);

HRESULT MFPutWorkItem(DWORD dwQueue, IMFAsyncCallback* pCallback, IUnknown* pState);
HRESULT MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback* pCallback, IUnknown* punkState,
                            IMFAsyncResult** ppAsyncResult);
HRESULT MFInvokeCallback(IMFAsyncResult* pAsyncResult);

HRESULT MFCreateStreamDescriptor(DWORD dwStreamIdentifier, DWORD cMediaTypes, IMFMediaType** apMediaTypes,
                                 IMFStreamDescriptor** ppDescriptor);
HRESULT MFCreatePresentationDescriptor(DWORD cStreamDescriptors, IMFStreamDescriptor** apStreamDescriptors,
                                       IMFPresentationDescriptor** ppPresentationDescriptor);

HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);
HRESULT MFCreateSample(IMFSample** ppIMFSample);

// A byte stream over a local file. The object also answers IMFAttributes, with
// MF_BYTESTREAM_ORIGIN_NAME set to the URL it was opened with.
HRESULT MFCreateFile(MF_FILE_ACCESSMODE AccessMode, MF_FILE_OPENMODE OpenMode, MF_FILE_FLAGS fFlags,
                     LPCWSTR pwszFileURL, IMFByteStream** ppIByteStream);

// A byte stream over an application's IStream (which it keeps a reference to): readable,
// seekable, writable when the stream is; it also answers IMFAttributes, with no origin name of
// its own (the application may set one).
HRESULT MFCreateMFByteStreamOnStream(IStream* pStream, IMFByteStream** ppByteStream);

// ---- Attribute helpers (inline on the platform too) --------------------------------------------
// Two 32-bit values packed into one UINT64 attribute: the first in the high half.
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punHigh32,
                                             UINT32* punLow32) {
  UINT64 packed = 0;
  HRESULT hr = pAttributes->GetUINT64(guidKey, &packed);
  if (SUCCEEDED(hr)) {
    *punHigh32 = static_cast<UINT32>(packed >> 32);
    *punLow32 = static_cast<UINT32>(packed);
  }
  return hr;
}
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unHigh32,
                                             UINT32 unLow32) {
  return pAttributes->SetUINT64(guidKey, (static_cast<UINT64>(unHigh32) << 32) | unLow32);
}
inline HRESULT MFGetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punWidth,
                                  UINT32* punHeight) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punWidth, punHeight);
}
inline HRESULT MFSetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unWidth, UINT32 unHeight) {
  return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unWidth, unHeight);
}
inline HRESULT MFGetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punNumerator,
                                   UINT32* punDenominator) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punNumerator, punDenominator);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unNumerator,
                                   UINT32 unDenominator) {
  return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unNumerator, unDenominator);
}
inline UINT32 MFGetAttributeUINT32(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unDefault) {
  UINT32 value = 0;
  return SUCCEEDED(pAttributes->GetUINT32(guidKey, &value)) ? value : unDefault;
}
inline UINT64 MFGetAttributeUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT64 unDefault) {
  UINT64 value = 0;
  return SUCCEEDED(pAttributes->GetUINT64(guidKey, &value)) ? value : unDefault;
}
inline double MFGetAttributeDouble(IMFAttributes* pAttributes, REFGUID guidKey, double fDefault) {
  double value = 0;
  return SUCCEEDED(pAttributes->GetDouble(guidKey, &value)) ? value : fDefault;
}

namespace platform {
// Test hook: while a filter is set, MFInitMediaTypeFromAMMediaType refuses with E_NOTIMPL every
// type for which it answers true, as a platform with fewer conversions does. Null removes it.
using MediaTypeConversionFilter = std::function<bool(const AM_MEDIA_TYPE& type)>;
void SetMediaTypeConversionFilter(MediaTypeConversionFilter refuse);
}  // namespace platform
