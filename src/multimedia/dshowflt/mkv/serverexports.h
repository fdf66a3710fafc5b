// The COM server's exports (besides DllMain), with the standard signatures. mkvsource.def
// exports them undecorated.
#pragma once

#include "platform/win32.h"

STDAPI DllCanUnloadNow();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
