// Registration of the type library embedded in the DLL (resource TYPELIB 1).
#pragma once

#include "platform/win32.h"

// Loads the type library from the file at path and registers it with no help directory.
// Returns the failure of LoadTypeLib, or the result of RegisterTypeLib.
HRESULT RegisterTypeLibrary(LPOLESTR path);

// The system kind of the embedded library, which is compiled for the DLL's pointer width.
// RegisterTypeLib files the library's path under it ("win32" or "win64" below the version and
// locale), so the 32-bit and the 64-bit copy each register and remove only their own entry.
inline constexpr SYSKIND kTypeLibrarySysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// Removes the registration of the library: version 1.0, locale 0, this build's system kind.
HRESULT UnregisterTypeLibrary(REFGUID libid);
