// Registration of the type library embedded in the DLL (resource TYPELIB 1).
#pragma once

#include "platform/win32.h"

// Loads the type library from the file at path and registers it with no help directory.
// Returns the failure of LoadTypeLib, or the result of RegisterTypeLib.
HRESULT RegisterTypeLibrary(LPOLESTR path);

// Removes the registration of the library: version 1.0, locale 0, 32-bit Windows.
HRESULT UnregisterTypeLibrary(REFGUID libid);
