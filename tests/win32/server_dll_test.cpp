// The real DLL's class object, unload rule, type library and version resource, through
// LoadLibrary and GetProcAddress (the way COM reaches it). Registration itself is checked by
// scripts/wine-registration.sh with regsvr32.
#include <gtest/gtest.h>

#include <string>

#include "mkv/mkvsourceguids.h"
#include "platform/win32.h"

namespace {

using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// A class identifier the DLL must refuse. The test needs it only to differ from the handler's
// class, and its value has no other meaning.
MKV_DEFINE_GUID(CLSID_NotOurs, 0x6a1d5c7e, 0x0b8f, 0x4f6e, 0x8d, 0x2a, 0x53, 0x91, 0xc4, 0x7e, 0x20, 0x11);
// The standard OLE automation library, which the type library imports.
MKV_DEFINE_GUID(LIBID_StandardOle, 0x00020430, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Loads the DLL before each test and frees it afterwards. The two function pointers and whatever
// Export returns point into the loaded module, so they are valid only until TearDown.
class ServerDll : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bare file name leaves the choice of file to the loader's search order, so the DLL to be
    // tested must be the first one that search finds.
    m_module = LoadLibraryA("mkvsource.dll");
    ASSERT_NE(m_module, nullptr) << "LoadLibrary failed: " << GetLastError();
    m_canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(Export("DllCanUnloadNow"));
    m_getClassObject = reinterpret_cast<DllGetClassObjectFn>(Export("DllGetClassObject"));
    // A fatal failure here keeps the test body from running, so the tests may call both pointers
    // without checking them. TearDown still runs, which is why it checks m_module.
    ASSERT_NE(m_canUnloadNow, nullptr);
    ASSERT_NE(m_getClassObject, nullptr);
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
  }
  // Null when the module has no export of exactly this name; the comparison is case-sensitive.
  void* Export(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(m_module, name)); }
  // The path of the file that was really loaded. The type library and version checks start from
  // it, so they examine the same file whose exports are called.
  std::wstring ModulePath() const {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(m_module, path, MAX_PATH);
    EXPECT_GT(n, 0u);
    return std::wstring(path, n);
  }

  HMODULE m_module = nullptr;
  DllCanUnloadNowFn m_canUnloadNow = nullptr;
  DllGetClassObjectFn m_getClassObject = nullptr;
};

// MEMBERID_NIL asks for the documentation of the type itself instead of one of its members. The
// caller owns the returned BSTR; a null one counts as an empty string, and SysFreeString accepts
// null.
std::wstring Name(ITypeInfo* info) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  std::wstring text = name ? name : L"";
  SysFreeString(name);
  return text;
}

std::wstring HelpString(ITypeInfo* info) {
  BSTR help = nullptr;
  EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr), S_OK);
  std::wstring text = help ? help : L"";
  SysFreeString(help);
  return text;
}

}  // namespace

// A 32-bit stdcall function is decorated by default: DllGetClassObject with three 4-byte
// parameters would be _DllGetClassObject@12, and a lookup by the plain name would find nothing.
TEST_F(ServerDll, ExportsAllEntryPointsUndecorated) {
  for (const char* name : {"DllMain", "DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                           "DllUnregisterServer"})
    EXPECT_NE(Export(name), nullptr) << name;
}

TEST_F(ServerDll, ServesOnlyTheHandlerClassAndUnloadsOnlyWithoutLocks) {
  EXPECT_EQ(m_canUnloadNow(), S_OK);

  // Starts as a non-null value, so the null checks below prove that the refusing call cleared the
  // pointer itself.
  void* out = &out;
  EXPECT_EQ(m_getClassObject(CLSID_NotOurs, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The right class with an interface its class object does not have: the error must differ from
  // the one for an unknown class.
  EXPECT_EQ(m_getClassObject(CLSID_MKVByteStreamHandler, IID_IOmbrixMkvSource, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(m_getClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();

  // Aggregation can only ask for IUnknown.
  IUnknown* outer = unknown;
  // Made non-null again so that the next check can tell a cleared pointer from an untouched one.
  out = &out;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // A server lock alone must keep the DLL loaded, and the matching unlock must make it unloadable
  // again even though the test still holds the factory.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(m_canUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(m_canUnloadNow(), S_OK);
  // Zero shows that this was the last reference: the one from QueryInterface was given back, and
  // the refused calls kept none.
  EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ServerDll, CarriesTheTypeLibraryWithTheComponentsIdentifiers) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library from the DLL's resources without writing anything to the
  // registry.
  ASSERT_EQ(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library), S_OK);

  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_IOmbrixMkvSourceLib));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->lcid, 0u);
  EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);  // the DLL's own width
  library->ReleaseTLibAttr(attributes);

  BSTR name = nullptr, help = nullptr;
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), L"OmbrixMkvSourceLib");
  EXPECT_EQ(std::wstring(help), L"KOLVEN MKV Media Source Type Library");
  SysFreeString(name);
  SysFreeString(help);

  // The dispatch interface: dual, not extensible, derived from the standard library's IDispatch.
  ITypeInfo* interfaceInfo = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IOmbrixMkvSource, &interfaceInfo), S_OK);
  EXPECT_EQ(Name(interfaceInfo), L"IOmbrixMkvSource");
  EXPECT_EQ(HelpString(interfaceInfo), L"IOmbrixMkvSource Interface");
  TYPEATTR* typeAttributes = nullptr;
  ASSERT_EQ(interfaceInfo->GetTypeAttr(&typeAttributes), S_OK);
  EXPECT_EQ(typeAttributes->typekind, TKIND_DISPATCH);
  const WORD dualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE;
  // Masking first lets other flags be set as well; both of these bits must be there.
  EXPECT_EQ(typeAttributes->wTypeFlags & dualFlags, dualFlags);
  interfaceInfo->ReleaseTypeAttr(typeAttributes);
  // Its vtable half is the automation-compatible interface.
  HREFTYPE vtableRef = 0;
  ITypeInfo* vtableInfo = nullptr;
  // For a dual interface, index -1 gives the vtable description that belongs to the dispatch
  // description. Index 0, used further down, gives the base interface.
  ASSERT_EQ(interfaceInfo->GetRefTypeOfImplType(-1, &vtableRef), S_OK);
  ASSERT_EQ(interfaceInfo->GetRefTypeInfo(vtableRef, &vtableInfo), S_OK);
  // typeAttributes is used again for each type. Each block must go back to the type info that gave
  // it before the pointer is overwritten.
  ASSERT_EQ(vtableInfo->GetTypeAttr(&typeAttributes), S_OK);
  EXPECT_EQ(typeAttributes->typekind, TKIND_INTERFACE);
  EXPECT_EQ(typeAttributes->wTypeFlags & (dualFlags | TYPEFLAG_FOLEAUTOMATION), dualFlags | TYPEFLAG_FOLEAUTOMATION);
  vtableInfo->ReleaseTypeAttr(typeAttributes);
  vtableInfo->Release();

  HREFTYPE baseRef = 0;
  ITypeInfo* base = nullptr;
  ASSERT_EQ(interfaceInfo->GetRefTypeOfImplType(0, &baseRef), S_OK);
  ASSERT_EQ(interfaceInfo->GetRefTypeInfo(baseRef, &base), S_OK);
  EXPECT_EQ(Name(base), L"IDispatch");
  ITypeLib* baseLibrary = nullptr;
  UINT index = 0;
  // The name IDispatch alone would not show where the base comes from, so its containing library
  // is compared with the standard one.
  ASSERT_EQ(base->GetContainingTypeLib(&baseLibrary, &index), S_OK);
  TLIBATTR* baseAttributes = nullptr;
  ASSERT_EQ(baseLibrary->GetLibAttr(&baseAttributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(baseAttributes->guid, LIBID_StandardOle));
  baseLibrary->ReleaseTLibAttr(baseAttributes);
  baseLibrary->Release();
  base->Release();
  interfaceInfo->Release();

  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_OmbrixMkvSource, &coclass), S_OK);
  EXPECT_EQ(Name(coclass), L"OmbrixMkvSource");
  EXPECT_EQ(HelpString(coclass), L"OmbrixMkvSource Class");
  ASSERT_EQ(coclass->GetTypeAttr(&typeAttributes), S_OK);
  EXPECT_EQ(typeAttributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(typeAttributes->wTypeFlags & TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(typeAttributes);
  coclass->Release();

  library->Release();
}

TEST_F(ServerDll, TheOlderCopyForTheRegistrationTestsHasALowerFileVersion) {
  // Returns the file version as one number, or 0 when the file has no version resource, which also
  // records a failure.
  auto fileVersion = [](const std::wstring& path) -> ULONGLONG {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_GT(size, 0u) << "no version resource in the file";
    if (size == 0) return 0;
    std::string block(size, '\0');
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.data()));
    // Points into block, so the version must be read before block goes out of scope.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    if (!fixed) return 0;
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    return static_cast<ULONGLONG>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
  };
  std::wstring path = ModulePath();
  // For C:\app\mkvsource.dll this gives C:\app\oldversion\mkvsource.dll; the older copy must lie
  // in that subdirectory of the tested DLL.
  std::wstring older = path.substr(0, path.find_last_of(L'\\')) + L"\\oldversion\\mkvsource.dll";
  ULONGLONG product = fileVersion(path);
  EXPECT_GT(product, 0u);
  EXPECT_LT(fileVersion(older), product);
}
