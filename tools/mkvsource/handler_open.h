// Opening a file as the source resolver does once it has chosen a byte stream handler: a file
// byte stream, BeginCreateObject with MF_RESOLUTION_MEDIASOURCE, and EndCreateObject from the
// completion callback.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace mkvtool {

// The path as UTF-16 (from the host's code page for narrow arguments).
std::basic_string<WCHAR> WidePath(const std::string& path);

HRESULT CreateSourceWithHandler(IMFByteStreamHandler* handler, const std::string& file,
                                platform::ComPtr<IMFMediaSource>& source);

}  // namespace mkvtool
