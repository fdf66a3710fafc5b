// Helpers for tests that drive Media Foundation objects, built natively and for Windows: the
// platform started for each test, a callback that records its invocations, wide strings.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace mf_test {

using platform::ComPtr;
using WideString = std::basic_string<WCHAR>;

inline WideString Wide(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

// Wine reports itself through an export of ntdll; Windows and our own layer have none. Tests use
// it only to relax an expectation where Wine is known to differ from documented Windows.
inline bool RunningOnWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// The reference count of a COM object (as its Release reports it).
inline ULONG RefCountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Callbacks still alive: the platform holds a callback until its work item has finished.
inline std::atomic<int>& LiveCallbacks() {
  static std::atomic<int> live{0};
  return live;
}

// Starts the platform for one test and shuts it down afterwards, once the work queue has let
// go of the test's callbacks (a work-queue thread may still be on its way out of Invoke when
// the test has seen what it waited for).
class MfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK); }
  void TearDown() override {
    for (int i = 0; i < 500 && LiveCallbacks().load() > 0; ++i) Sleep(10);
    EXPECT_EQ(MFShutdown(), S_OK);
  }
};

// What one Invoke received. The result itself is not kept: it holds the callback, and keeping
// it would make a reference cycle.
struct Invocation {
  const IMFAsyncResult* result;  // for identity only
  HRESULT status;
  IUnknown* state;  // GetStateNoAddRef, for identity only
  ComPtr<IUnknown> object;
  std::thread::id thread;
};

// An IMFAsyncCallback that records each Invoke and can run an action inside Invoke.
// GetParameters answers E_NOTIMPL, so the platform picks its defaults.
class RecordingCallback : public IMFAsyncCallback {
 public:
  using Action = std::function<void(IMFAsyncResult*)>;

  static ComPtr<RecordingCallback> Create(Action action = nullptr) {
    ComPtr<RecordingCallback> callback;
    callback.Attach(new RecordingCallback(std::move(action)));
    return callback;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
      *ppv = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
    if (m_action) m_action(result);
    Invocation call{result, result->GetStatus(), result->GetStateNoAddRef(), nullptr, std::this_thread::get_id()};
    result->GetObject(&call.object);
    {
      std::lock_guard guard(m_lock);
      m_calls.push_back(std::move(call));
    }
    m_changed.notify_all();
    return S_OK;
  }

  // Waits until Invoke has run `count` times (or the time runs out); true if it has.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
  }
  size_t Count() {
    std::lock_guard guard(m_lock);
    return m_calls.size();
  }
  Invocation Call(size_t i) {
    std::lock_guard guard(m_lock);
    return m_calls.at(i);
  }

 private:
  explicit RecordingCallback(Action action) : m_action(std::move(action)) { ++LiveCallbacks(); }
  virtual ~RecordingCallback() { --LiveCallbacks(); }

  LONG m_cRef = 1;
  Action m_action;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Invocation> m_calls;
};

// A plain counted object, for state and token arguments; reports its reference count.
class Token : public IUnknown {
 public:
  static ComPtr<Token> Create() {
    ComPtr<Token> token;
    token.Attach(new Token);
    return token;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  LONG RefCount() { return InterlockedCompareExchange(&m_cRef, 0, 0); }  // an atomic read

 private:
  Token() = default;
  virtual ~Token() = default;
  LONG m_cRef = 1;
};

}  // namespace mf_test
