// Type libraries for non-Windows hosts, as far as registration uses them. Files carry no
// resources here: a test states which type library a path holds. RegisterTypeLib and
// UnRegisterTypeLib record their work in the registry of platform/posix/registry.h with the
// documented layout (HKEY_CLASSES_ROOT\TypeLib\{libid}\major.minor and the Interface keys of
// the library's automation interfaces). A library has the system kind of the host's pointer
// width, as one compiled for that build of a DLL would: its path goes under "win32" or "win64".
#pragma once

#include <string>
#include <vector>

#include "platform/posix/guid.h"
#include "platform/posix/types.h"

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};
using LPTLIBATTR = TLIBATTR*;

// Only the library attributes are provided beyond IUnknown.
struct ITypeLib : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) = 0;
};

DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// TYPE_E_CANTLOADLIBRARY when the path holds no stated type library.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library);
HRESULT RegisterTypeLib(ITypeLib* library, LPOLESTR fullPath, LPOLESTR helpDir);
// TYPE_E_REGISTRYACCESS when that version, locale and system kind are not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND syskind);

namespace platform {

struct TypeLibraryInterface {
  GUID iid;
  std::string name;
};

struct TypeLibraryDescription {
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  std::string name;
  std::string helpString;
  std::vector<TypeLibraryInterface> automationInterfaces;  // dual or dispatch interfaces
};

// Test hooks: the type library embedded in the file at a path (UTF-8), and forgetting them all.
void SetTypeLibrary(const char* path, const TypeLibraryDescription& library);
void ClearTypeLibraries();

}  // namespace platform
