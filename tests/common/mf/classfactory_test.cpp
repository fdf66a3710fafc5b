// The class factory: its interfaces, its reference count, what it passes to the creation
// function, and LockServer's hold on the module.
#include "common/mf/classfactory.h"

#include <gtest/gtest.h>

#include "common/mf/modulelock.h"

using MediaFoundationSamples::ClassFactory;

namespace {

// Records the last call of the creation function and answers a fixed result.
struct CreationCall {
  int count = 0;
  IUnknown* outer = nullptr;
  IID iid{};
  void** out = nullptr;
};
CreationCall g_call;
constexpr HRESULT kCreationResult = static_cast<HRESULT>(0x80041234);

HRESULT RecordingCreate(IUnknown* outer, REFIID iid, void** out) {
  ++g_call.count;
  g_call.outer = outer;
  g_call.iid = iid;
  g_call.out = out;
  return kCreationResult;
}

MKV_DEFINE_GUID(IID_SomethingElse, 0x1c0b7ef1, 0x5d3e, 0x4b43, 0x9a, 0x41, 0x2f, 0x6d, 0x0e, 0x55, 0x11, 0x9c);

}  // namespace

TEST(ClassFactory, AnswersIUnknownAndIClassFactoryOnly) {
  auto* factory = new ClassFactory(RecordingCreate);  // one reference
  void* out = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IClassFactory*>(factory));
  EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &out), S_OK);
  EXPECT_EQ(out, static_cast<IClassFactory*>(factory));
  out = &out;
  EXPECT_EQ(factory->QueryInterface(IID_SomethingElse, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // Two references from the successful queries, one from creation; the last Release frees it
  // (the sanitizer build reports a leak or a double free otherwise).
  EXPECT_EQ(factory->AddRef(), 4u);
  EXPECT_EQ(factory->Release(), 3u);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(ClassFactory, CreateInstancePassesOnAllButAggregationForOtherInterfaces) {
  IUnknown* outer = reinterpret_cast<IUnknown*>(0x1000);  // never called
  struct Case {
    const char* name;
    IUnknown* outer;
    IID iid;
    bool passedOn;
  };
  const Case cases[] = {
      {"no outer, any interface", nullptr, IID_SomethingElse, true},
      {"no outer, IUnknown", nullptr, IID_IUnknown, true},
      {"outer, IUnknown", outer, IID_IUnknown, true},
      {"outer, another interface", outer, IID_SomethingElse, false},
  };
  auto* factory = new ClassFactory(RecordingCreate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_call = {};
    void* out = &out;
    HRESULT hr = factory->CreateInstance(c.outer, c.iid, &out);
    if (c.passedOn) {
      EXPECT_EQ(hr, kCreationResult);
      ASSERT_EQ(g_call.count, 1);
      EXPECT_EQ(g_call.outer, c.outer);
      EXPECT_EQ(g_call.iid, c.iid);
      EXPECT_EQ(g_call.out, &out);
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(g_call.count, 0);
      EXPECT_EQ(out, nullptr);
    }
  }
  factory->Release();
}

TEST(ClassFactory, LockServerRaisesAndLowersTheModuleCount) {
  auto* factory = new ClassFactory(RecordingCreate);
  LONG before = MediaFoundationSamples::moduleLockCount;
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(MediaFoundationSamples::moduleLockCount, before + 2);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(MediaFoundationSamples::moduleLockCount, before);
  factory->Release();
}
