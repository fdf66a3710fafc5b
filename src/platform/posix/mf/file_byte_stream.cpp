// MFCreateFile: a byte stream over a local file, opened for reading. As on Windows the object
// also answers IMFAttributes and carries MF_BYTESTREAM_ORIGIN_NAME, the URL it was opened with.
#include <mutex>

#include "attribute_store.h"
#include "byte_stream_transfer.h"

namespace platform::mf {
namespace {

class FileByteStream final : public AttributesImpl<IMFAttributes>, public IMFByteStream {
  MKV_PLATFORM_REFCOUNTED

 public:
  explicit FileByteStream(HANDLE file) : m_file(file) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMFByteStream)
      match = static_cast<IMFByteStream*>(this);
    else if (riid == IID_IMFAttributes)
      match = static_cast<IMFAttributes*>(this);
    // Both bases derive from IUnknown, so a bare conversion of this would be ambiguous. Identity
    // goes through IMFByteStream here and in the first branch above, which keeps the IUnknown
    // pointer the same for each query, as COM requires.
    return AnswerInterface(static_cast<IMFByteStream*>(this), ppv, match);
  }

  HRESULT SetOrigin(LPCWSTR url) { return m_store.SetString(MF_BYTESTREAM_ORIGIN_NAME, url); }

  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pdwCapabilities) override {
    if (!pdwCapabilities) return E_POINTER;
    *pdwCapabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE | MFBYTESTREAM_DOES_NOT_USE_NETWORK;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetLength(QWORD* pqwLength) override {
    if (!pqwLength) return E_POINTER;
    std::lock_guard guard(m_lock);
    // Close leaves the handle null; the methods that need an open file test for that under the
    // lock and report shutdown.
    if (!m_file) return MF_E_SHUTDOWN;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file, &size)) return HRESULT_FROM_WIN32(GetLastError());
    *pqwLength = static_cast<QWORD>(size.QuadPart);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetLength(QWORD) override { return E_ACCESSDENIED; }

  HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* pqwPosition) override {
    if (!pqwPosition) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_file) return MF_E_SHUTDOWN;
    *pqwPosition = m_position;
    return S_OK;
  }

  // A position past the end is kept; reads from there return no bytes.
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD qwPosition) override {
    // Read casts the position to the signed offset that SetFilePointerEx takes, where a value
    // above INT64_MAX would turn negative.
    if (qwPosition > static_cast<QWORD>(INT64_MAX)) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    if (!m_file) return MF_E_SHUTDOWN;
    m_position = qwPosition;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* pfEndOfStream) override {
    if (!pfEndOfStream) return E_POINTER;
    QWORD length = 0;
    // GetLength takes m_lock itself, so it must return before the guard below is made; calling it
    // under the guard would lock the mutex twice on one thread. It also supplies MF_E_SHUTDOWN for
    // a closed stream. An empty file is at its end at once, since 0 >= 0.
    HRESULT hr = GetLength(&length);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(m_lock);
    *pfEndOfStream = m_position >= length;
    return S_OK;
  }

  // Reads at the current position and moves it on by what was read; fewer bytes (or none) at
  // the end of the file is a success. One positioned read (the offset in an OVERLAPPED structure)
  // instead of moving the file pointer first: the position is the stream's own, not the handle's.
  HRESULT STDMETHODCALLTYPE Read(BYTE* pb, ULONG cb, ULONG* pcbRead) override {
    if (!pcbRead || (!pb && cb)) return E_INVALIDARG;
    *pcbRead = 0;
    std::lock_guard guard(m_lock);
    if (!m_file) return MF_E_SHUTDOWN;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(m_position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(m_position >> 32);
    DWORD got = 0;
    if (!ReadFile(m_file, pb, cb, &got, &at)) {
      // At or beyond the end a positioned read may fail with ERROR_HANDLE_EOF: no bytes, no failure.
      if (GetLastError() != ERROR_HANDLE_EOF) return HRESULT_FROM_WIN32(GetLastError());
      got = 0;
    }
    m_position += got;
    *pcbRead = got;
    return S_OK;
  }

  // The read is made at once; the callback learns of it on a work-queue thread.
  HRESULT STDMETHODCALLTYPE BeginRead(BYTE* pb, ULONG cb, IMFAsyncCallback* pCallback, IUnknown* punkState) override {
    if (!pCallback) return E_INVALIDARG;
    ULONG got = 0;
    const HRESULT status = Read(pb, cb, &got);
    return CompleteTransfer(status, got, pCallback, punkState);
  }
  HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* pResult, ULONG* pcbRead) override {
    return EndTransfer(pResult, pcbRead);
  }

  HRESULT STDMETHODCALLTYPE Write(const BYTE*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override {
    return E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult*, ULONG*) override { return E_ACCESSDENIED; }

  HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN SeekOrigin, LONGLONG llSeekOffset, DWORD,
                                 QWORD* pqwCurrentPosition) override {
    std::lock_guard guard(m_lock);
    if (!m_file) return MF_E_SHUTDOWN;
    HRESULT hr = SeekPosition(SeekOrigin, llSeekOffset, m_position);
    if (FAILED(hr)) return hr;
    if (pqwCurrentPosition) *pqwCurrentPosition = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard guard(m_lock);
    // A second Close finds a null handle and does nothing, which lets the destructor call Close
    // whether or not the user already has.
    if (m_file) CloseHandle(m_file);
    m_file = nullptr;
    return S_OK;
  }

 private:
  ~FileByteStream() { Close(); }

  std::mutex m_lock;  // guards the handle and the position
  HANDLE m_file;      // null once closed
  QWORD m_position = 0;
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateFile(MF_FILE_ACCESSMODE AccessMode, MF_FILE_OPENMODE OpenMode, MF_FILE_FLAGS fFlags,
                     LPCWSTR pwszFileURL, IMFByteStream** ppIByteStream) {
  if (!ppIByteStream || !pwszFileURL) return E_INVALIDARG;
  *ppIByteStream = nullptr;
  // Only reading existing files is needed off Windows.
  if (AccessMode != MF_ACCESSMODE_READ || OpenMode != MF_OPENMODE_FAIL_IF_NOT_EXIST) return E_NOTIMPL;
  HANDLE file = CreateFileW(pwszFileURL, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, which is not null; the stream would
  // take it for an open file.
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  platform::ComPtr<platform::mf::FileByteStream> stream;
  stream.Attach(new (std::nothrow) platform::mf::FileByteStream(file));
  if (!stream) {
    // No stream exists to own the handle yet, so it is closed by hand.
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  HRESULT hr = stream->SetOrigin(pwszFileURL);
  // From here on the stream owns the handle: leaving the function drops the ComPtr's reference,
  // and the destructor closes the file.
  if (FAILED(hr)) return hr;
  *ppIByteStream = static_cast<IMFByteStream*>(stream.Detach());
  return S_OK;
}
