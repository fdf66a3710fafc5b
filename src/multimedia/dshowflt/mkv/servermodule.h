// Process-wide state of the COM server and the constants registration writes.
#pragma once

#include <array>

#include "platform/win32.h"

// The DLL's module handle, stored by DllMain when the process attaches.
extern HMODULE moduleHandle;

// The handler's description, as registered, and the extensions it is registered for, in order.
inline constexpr const char* kHandlerDescription = "KOLVEN MKV Source ByteStreamHandler";
inline constexpr std::array<const char*, 2> kHandlerExtensions = {".mkv", ".webm"};
inline constexpr const char* kThreadingModel = "Both";
