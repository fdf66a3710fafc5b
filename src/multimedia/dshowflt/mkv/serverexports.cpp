#include "mkv/serverexports.h"

#include "common/mf/modulelock.h"
#include "mkv/classtable.h"
#include "mkv/mkvsourceguids.h"
#include "mkv/registrationguard.h"
#include "mkv/registryhelpers.h"
#include "mkv/servermodule.h"
#include "mkv/typelibraryregistration.h"

// The DLL may be unloaded only when the shared lock count has dropped to zero.
STDAPI DllCanUnloadNow() { return MediaFoundationSamples::moduleLockCount > 0 ? S_FALSE : S_OK; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetClassObjectFromTable(classTable, clsid, iid, out);
}

STDAPI DllRegisterServer() {
  // A newer copy registered elsewhere keeps its registration.
  if (!CanRegisterServer(moduleHandle, CLSID_MKVByteStreamHandler)) return S_OK;

  HRESULT hr = RegisterInprocServer(moduleHandle, CLSID_MKVByteStreamHandler, kHandlerDescription, kThreadingModel);
  if (FAILED(hr)) return hr;

  // Best effort: the class is usable without them.
  for (const char* extension : kHandlerExtensions)
    RegisterByteStreamHandler(CLSID_MKVByteStreamHandler, extension, kHandlerDescription);
  for (const char* mimeType : kHandlerMimeTypes)
    RegisterByteStreamHandler(CLSID_MKVByteStreamHandler, mimeType, kHandlerDescription);

  char path[2 * MAX_PATH];
  DWORD length = GetModuleFileNameA(moduleHandle, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return length == 0 ? HRESULT_FROM_WIN32(GetLastError()) : E_FAIL;
  WCHAR widePath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) return HRESULT_FROM_WIN32(GetLastError());
  return RegisterTypeLibrary(widePath);
}

STDAPI DllUnregisterServer() {
  // A registration that belongs to another existing copy stays.
  if (!CanUnregisterServer(moduleHandle, CLSID_MKVByteStreamHandler)) return S_OK;

  char classPath[MAX_PATH];
  if (SUCCEEDED(ClassKeyPath(CLSID_MKVByteStreamHandler, classPath))) RegDeleteTreeA(HKEY_CLASSES_ROOT, classPath);
  // The handler entries serve both registry views: they stay while the other view's copy is registered.
  if (CanRemoveSharedEntries(CLSID_MKVByteStreamHandler)) {
    for (const char* extension : kHandlerExtensions) UnregisterByteStreamHandler(CLSID_MKVByteStreamHandler, extension);
    for (const char* mimeType : kHandlerMimeTypes) UnregisterByteStreamHandler(CLSID_MKVByteStreamHandler, mimeType);
  }
  UnregisterTypeLibrary(LIBID_IOmbrixMkvSourceLib);
  return S_OK;
}
