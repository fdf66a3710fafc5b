/*
 * Registers a type library by loading it from its file first, and unregisters one by its
 * identifier alone, without opening a file.
 */
#include "mkv/typelibraryregistration.h"

#include "common/diag/trace.h"
#include "mkv/mkvsourceguids.h"

HRESULT RegisterTypeLibrary(LPOLESTR path) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLib(path, &library);
  if (FAILED(hr)) {
    Trace("\nRegisterTypeLibrary: LoadTypeLib failed: 0x%08x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = RegisterTypeLib(library, path, nullptr);
  if (FAILED(hr)) Trace("\nRegisterTypeLibrary: RegisterTypeLib failed: 0x%08x", static_cast<unsigned>(hr));
  // Reached whether registration succeeded or failed, so the reference from LoadTypeLib is dropped
  // on both paths.
  library->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(REFGUID libid) {
  return UnRegisterTypeLib(libid, kTypeLibraryMajorVersion, kTypeLibraryMinorVersion, 0, kTypeLibrarySysKind);
}
