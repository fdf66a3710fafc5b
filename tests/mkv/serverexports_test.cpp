// DllGetClassObject's lookup in the class table and DllCanUnloadNow's answer while objects and
// locks exist.
#include "mkv/serverexports.h"

#include <gtest/gtest.h>

#include <new>

#include "common/mf/modulelock.h"
#include "mkv/classtable.h"
#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "mkv/mkvsourceguids.h"

namespace {

MKV_DEFINE_GUID(CLSID_Unknown, 0x6a1d5c7e, 0x0b8f, 0x4f6e, 0x8d, 0x2a, 0x53, 0x91, 0xc4, 0x7e, 0x20, 0x11);
MKV_DEFINE_GUID(CLSID_TestObject, 0x2e4f8a90, 0x7c1b, 0x4d35, 0xa6, 0x0e, 0x19, 0x8b, 0x3f, 0x52, 0xd4, 0x07);

// An object that holds the module as every COM object of the server does (through BaseObject).
class ModuleObject final : public IUnknown {
 public:
  ModuleObject() { MediaFoundationSamples::LockModule(); }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG count = --m_cRef;
    if (count == 0) delete this;
    return count;
  }

 private:
  ~ModuleObject() { MediaFoundationSamples::UnlockModule(); }
  ULONG m_cRef = 1;
};

HRESULT CreateModuleObject(IUnknown* outer, REFIID iid, void** out) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) ModuleObject();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

const ClassTableEntry kTestTable[] = {{&CLSID_TestObject, CreateModuleObject}};

}  // namespace

TEST(DllGetClassObject, UnknownClassesAreNotAvailable) {
  void* out = &out;
  EXPECT_EQ(DllGetClassObject(CLSID_Unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(DllGetClassObject(CLSID_OmbrixMkvSource, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(GetClassObjectFromTable({}, CLSID_MKVByteStreamHandler, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

TEST(DllGetClassObject, TheHandlerClassGivesAFactoryThatCreatesThroughCreateHandler) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);

  // With an outer unknown and IID_IUnknown the factory asks CreateHandler, which decides.
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x1000);
  void* direct = nullptr;
  void* created = nullptr;
  HRESULT expected = CreateHandler(outer, IID_IUnknown, &direct);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &created), expected);
  EXPECT_EQ(created, direct);
  EXPECT_EQ(factory->Release(), 0u);

  // An interface the factory lacks: E_NOINTERFACE, nothing handed out, nothing leaked.
  void* out = &out;
  EXPECT_EQ(DllGetClassObject(CLSID_MKVByteStreamHandler, IID_IOmbrixMkvSource, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(DllCanUnloadNow, OnlyWithoutLivingObjectsAndLocks) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(GetClassObjectFromTable(kTestTable, CLSID_TestObject, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);  // a class object alone does not hold the module

  factory->LockServer(TRUE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object outlives its factory
  object->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The real classes count in the same module count as the test object above: a handler made by
// the server's own factory keeps the DLL loaded until it is released.
TEST(DllCanUnloadNow, NotWhileAHandlerFromTheServersFactoryLives) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* handler = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&handler)), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  handler->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
