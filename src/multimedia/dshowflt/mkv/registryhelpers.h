// The registry entries of the COM server: the class key with its InprocServer32 subkey, and the
// Media Foundation byte stream handler entries for an extension. Keys are opened or created with
// KEY_ALL_ACCESS through the narrow registry functions; registry errors come back as HRESULTs of
// the Win32 facility.
#pragma once

#include "platform/win32.h"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
inline constexpr int kClsidTextSize = 39;

// The registry form of a CLSID, converted from its wide form in the thread's ANSI code page.
HRESULT ClsidToRegistryText(REFCLSID clsid, char (&text)[kClsidTextSize]);

// "CLSID\{...}", the class key below HKEY_CLASSES_ROOT.
HRESULT ClassKeyPath(REFCLSID clsid, char (&path)[MAX_PATH]);

// HKEY_CLASSES_ROOT\CLSID\{clsid} = description; its InprocServer32 subkey = the module's path,
// with ThreadingModel = threadingModel.
HRESULT RegisterInprocServer(HMODULE module, REFCLSID clsid, const char* description, const char* threadingModel);

// The value named by the CLSID under ...\ByteStreamHandlers\<extension> of HKEY_CURRENT_USER
// = description. The HKEY_LOCAL_MACHINE ByteStreamHandlers key is created too, without an entry;
// it receives the entry only when the HKEY_CURRENT_USER key cannot be created.
HRESULT RegisterByteStreamHandler(REFCLSID clsid, const char* extension, const char* description);

// Deletes the value named by the CLSID from the extension's key under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER; the extension keys stay. Fails only when both deletions fail (with the
// HKEY_LOCAL_MACHINE code).
HRESULT UnregisterByteStreamHandler(REFCLSID clsid, const char* extension);

// The default value of the class's InprocServer32 key, terminated; false when the key cannot be
// opened or the value cannot be read as a string that fits. The key is read in this module's
// registry view unless view names another (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
bool ReadInprocServerPath(REFCLSID clsid, char (&path)[MAX_PATH], REGSAM view = 0);
