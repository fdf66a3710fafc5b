#include "mkv/typelibraryregistration.h"

#include "mkv/mkvsourceguids.h"

HRESULT RegisterTypeLibrary(LPOLESTR path) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(path, &library);
  if (FAILED(hr)) return hr;  // trace: "RegisterTypeLibrary: LoadTypeLib failed: 0x%08x"
  hr = RegisterTypeLib(library, path, nullptr);
  // trace on failure: "RegisterTypeLibrary: RegisterTypeLib failed: 0x%08x"
  library->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(REFGUID libid) {
  return UnRegisterTypeLib(libid, kTypeLibraryMajorVersion, kTypeLibraryMinorVersion, 0, SYS_WIN32);
}
