// The component's identifiers, fixed for good: registration, DllGetClassObject and the type
// library (mkvsource.idl, which spells the same values) all use these.
#pragma once

#include "platform/win32.h"

// {CD0B5F1A-6CBA-46E0-9843-A90997362C4E}: the byte stream handler class, registered and served.
MKV_DEFINE_GUID(CLSID_MKVByteStreamHandler, 0xcd0b5f1a, 0x6cba, 0x46e0, 0x98, 0x43, 0xa9, 0x09, 0x97, 0x36, 0x2c,
                0x4e);
// {F9C61401-6354-4F2A-8138-E41CEE2EC380}: the type library OmbrixMkvSourceLib, version 1.0.
MKV_DEFINE_GUID(LIBID_IOmbrixMkvSourceLib, 0xf9c61401, 0x6354, 0x4f2a, 0x81, 0x38, 0xe4, 0x1c, 0xee, 0x2e, 0xc3,
                0x80);
// {983314B0-63D6-4502-982A-27DA83437736}: the coclass OmbrixMkvSource in the type library
// (neither registered nor served).
MKV_DEFINE_GUID(CLSID_OmbrixMkvSource, 0x983314b0, 0x63d6, 0x4502, 0x98, 0x2a, 0x27, 0xda, 0x83, 0x43, 0x77, 0x36);
// {9153F284-70FF-4A1D-B9B3-0E5149A19DB8}: the dispatch interface IOmbrixMkvSource of the media source.
MKV_DEFINE_GUID(IID_IOmbrixMkvSource, 0x9153f284, 0x70ff, 0x4a1d, 0xb9, 0xb3, 0x0e, 0x51, 0x49, 0xa1, 0x9d, 0xb8);

// The type library's version. It names no locale of its own, so it is registered under
// locale 0 (its names are in U.S. English, 0x0409).
inline constexpr WORD kTypeLibraryMajorVersion = 1;
inline constexpr WORD kTypeLibraryMinorVersion = 0;
