// Keeps one copy of the DLL from taking over, or removing, the registration of another: an older
// copy does not replace a newer registered one, and a copy does not unregister another copy that
// still exists.
#pragma once

#include "platform/win32.h"

// True to go on registering: false only when the class's InprocServer32 names another existing
// file whose fixed file version is newer than this module's.
bool CanRegisterServer(HMODULE module, REFCLSID clsid);

// True to go on unregistering: false only when the class's InprocServer32 names another
// existing file.
bool CanUnregisterServer(HMODULE module, REFCLSID clsid);
