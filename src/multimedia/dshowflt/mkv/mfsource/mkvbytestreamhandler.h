// The byte stream handler's creation function, the one the class factory calls for
// CLSID_MKVByteStreamHandler: (outer unknown, interface id, out pointer).
#pragma once

#include "platform/win32.h"

HRESULT CreateHandler(IUnknown* outer, REFIID iid, void** out);
