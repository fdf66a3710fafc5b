// Keeps one copy of the DLL from taking over, or removing, the registration of another: an older
// copy does not replace a newer registered one, a copy does not unregister another copy that
// still exists, and the 32-bit and the 64-bit copy on 64-bit Windows, each registered in its own
// registry view, do not remove the entries both views share while the other is registered.
#pragma once

#include "platform/win32.h"

// True to go on registering: false only when the class's InprocServer32 names another existing
// file whose fixed file version is newer than this module's.
bool CanRegisterServer(HMODULE module, REFCLSID clsid);

// True to go on unregistering: false only when the class's InprocServer32 names another
// existing file.
bool CanUnregisterServer(HMODULE module, REFCLSID clsid);

// True to remove the entries that both registry views of 64-bit Windows share (the byte stream
// handler entries under HKEY_CURRENT_USER): false while the class's InprocServer32 in the other
// view (the 32-bit view for a 64-bit module, the 64-bit view for a 32-bit one) names an existing
// file. Only reads that view. Call it after removing this module's class key: 32-bit Windows has
// one view, where the other view is this module's own.
bool CanRemoveSharedEntries(REFCLSID clsid);
