/*
 * Turns a file path into a media source by running a byte stream handler's asynchronous creation
 * as one blocking call. CreateSourceWithHandler opens the file as a byte stream, starts the
 * creation with a CreationCallback and sleeps in its Wait. Invoke, called when the creation
 * completes, stores the outcome under the callback's lock and wakes the sleeper.
 */
#include "handler_open.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "counted_callback.h"

namespace mkvtool {
namespace {

using platform::ComPtr;

// Completes the creation: EndCreateObject on the work-queue thread, then wakes the caller.
class CreationCallback final : public CountedCallback<CreationCallback> {
 public:
  explicit CreationCallback(IMFByteStreamHandler* handler) : m_handler(handler) {}

  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    HRESULT hr = m_handler->EndCreateObject(result, &type, &object);
    // A handler that reports success for another type of object counts as failed; the caller tests
    // the result before it looks at the object.
    if (SUCCEEDED(hr) && type != MF_OBJECT_MEDIASOURCE) hr = E_UNEXPECTED;
    std::lock_guard<std::mutex> hold(m_lock);
    m_result = hr;
    m_object = object;
    // Set under the lock, after the result and the object, and tested by Wait: a completion that
    // comes before Wait begins is not missed.
    m_done = true;
    m_ready.notify_all();
    return S_OK;
  }

  // Waits for Invoke; ERROR_TIMEOUT if it does not come.
  HRESULT Wait(ComPtr<IUnknown>& object) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_ready.wait_for(hold, std::chrono::seconds(60), [&] { return m_done; }))
      return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    object = m_object;
    return m_result;
  }

 private:
  ComPtr<IMFByteStreamHandler> m_handler;
  std::mutex m_lock;
  std::condition_variable m_ready;
  bool m_done = false;
  HRESULT m_result = E_FAIL;
  ComPtr<IUnknown> m_object;
};

}  // namespace

std::basic_string<WCHAR> WidePath(const std::string& path) {
  if (path.empty()) return {};
  // With an explicit length instead of -1 the count leaves out the terminator, which the string
  // supplies itself.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return {};
  std::basic_string<WCHAR> wide(static_cast<size_t>(length), WCHAR{0});
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

HRESULT CreateSourceWithHandler(IMFByteStreamHandler* handler, const std::string& file,
                                ComPtr<IMFMediaSource>& source) {
  const std::basic_string<WCHAR> url = WidePath(file);
  if (url.empty()) return E_INVALIDARG;
  ComPtr<IMFByteStream> byteStream;
  HRESULT hr =
      MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, url.c_str(), &byteStream);
  if (FAILED(hr)) return hr;

  ComPtr<CreationCallback> callback;
  // Attach takes over the reference the callback is born with; one more AddRef here would keep it
  // from ever being deleted.
  callback.Attach(new (std::nothrow) CreationCallback(handler));
  if (!callback) return E_OUTOFMEMORY;
  hr = handler->BeginCreateObject(byteStream.Get(), url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                  callback.Get(), nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  if (FAILED(hr = callback->Wait(object))) return hr;
  if (!object) return E_UNEXPECTED;
  return object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
}

}  // namespace mkvtool
