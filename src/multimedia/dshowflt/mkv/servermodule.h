// Process-wide state of the COM server and the constants registration writes.
#pragma once

#include <array>

#include "platform/win32.h"

// The DLL's module handle, stored by DllMain when the process attaches.
extern HMODULE moduleHandle;

// The handler's description, as registered, and the extensions it is registered for, in order.
inline constexpr const char* kHandlerDescription = "KOLVEN MKV Source ByteStreamHandler";
inline constexpr std::array<const char*, 2> kHandlerExtensions = {".mkv", ".webm"};
// The MIME types it is registered for besides (the resolver looks a byte stream's content type up
// under the same key): the forms players and browsers send for Matroska and WebM.
inline constexpr std::array<const char*, 4> kHandlerMimeTypes = {"video/x-matroska", "audio/x-matroska", "video/webm",
                                                                  "audio/webm"};
inline constexpr const char* kThreadingModel = "Both";
