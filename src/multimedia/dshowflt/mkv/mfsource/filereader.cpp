/*
 * Serves positioned reads of one Win32 file through a window cache. SyncRead checks its arguments,
 * takes the lock and passes the request to the cache, which gets file data through ReadAt on the
 * same handle. Length, Seek and SetPointer bypass the cache and ask the handle directly, but under
 * the same lock, so they cannot move the file pointer in the middle of a read. The allocator and
 * sample-based calls of the interface are refused.
 */
#include "mkv/mfsource/filereader.h"

#include "common/mf/autolock.h"

namespace {

using CAutoLock = MediaFoundationSamples::AutoLock;

// Must run right after the failed call, before another API call replaces the thread's last error.
// With no error recorded, HRESULT_FROM_WIN32(0) would be S_OK and the failure would pass as
// success, hence E_FAIL.
HRESULT LastErrorResult() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

CFileReader::CFileReader(HANDLE file, ULONG windowBytes, size_t windowCount)
    : m_hFile(file), m_cache(windowBytes, windowCount) {
  InitializeCriticalSection(&m_lock);
}

CFileReader::~CFileReader() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_hFile != nullptr) CloseHandle(m_hFile);
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CFileReader::QueryInterface(REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFileReader::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CFileReader::Release() {
  // The new count is kept in a local because m_cRef no longer exists once the object has deleted
  // itself.
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP CFileReader::RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) {
  return E_NOTIMPL;
}
STDMETHODIMP CFileReader::Request(IMediaSample*, DWORD_PTR) { return E_NOTIMPL; }
STDMETHODIMP CFileReader::WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) { return E_NOTIMPL; }
STDMETHODIMP CFileReader::SyncReadAligned(IMediaSample*) { return E_NOTIMPL; }
STDMETHODIMP CFileReader::BeginFlush() { return Flush(); }
STDMETHODIMP CFileReader::EndFlush() { return E_NOTIMPL; }
STDMETHODIMP CFileReader::Flush() { return E_NOINTERFACE; }

STDMETHODIMP CFileReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (lLength < 0 || llPosition < 0) return E_INVALIDARG;
  // A null buffer is accepted only together with a length of zero.
  if (lLength > 0 && !pBuffer) return E_POINTER;
  CAutoLock lock(m_lock);
  if (m_hFile == INVALID_HANDLE_VALUE) return E_HANDLE;
  // The lock is held while the cache calls back, so ReadAt takes none itself and relies on its
  // caller for it.
  return m_cache.Read(llPosition, std::span<BYTE>(pBuffer, static_cast<size_t>(lLength)),
                      [this](LONGLONG position, std::span<BYTE> into, ULONG* read) {
                        return ReadAt(position, into, read);
                      });
}

// A positioned read in one call: ReadFile with the offset in an OVERLAPPED structure reads there
// on a synchronous handle too (and moves the file pointer behind the bytes read). At or beyond
// the end it may fail with ERROR_HANDLE_EOF, which is the end of the data, not a failure.
HRESULT CFileReader::ReadAt(LONGLONG position, std::span<BYTE> into, ULONG* read) {
  *read = 0;
  OVERLAPPED at = {};
  // The 64-bit position is split into two 32-bit halves: 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(static_cast<ULONGLONG>(position) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(position) >> 32);
  DWORD got = 0;
  if (!ReadFile(m_hFile, into.data(), static_cast<DWORD>(into.size()), &got, &at)) {
    // *read is still 0 here, so the cache sees a successful read of no bytes.
    if (GetLastError() == ERROR_HANDLE_EOF) return S_OK;
    return LastErrorResult();
  }
  *read = got;
  return S_OK;
}

void CFileReader::SetSparseReading(bool sparse) {
  CAutoLock lock(m_lock);
  m_cache.SetSparse(sparse);
}

ReadWindowCache::Counters CFileReader::CacheCounters() {
  CAutoLock lock(m_lock);
  return m_cache.counters();
}

STDMETHODIMP CFileReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  CAutoLock lock(m_lock);
  if (m_hFile == INVALID_HANDLE_VALUE) return E_HANDLE;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_hFile, &size)) return LastErrorResult();
  if (pTotal) *pTotal = size.QuadPart;
  // A local file is complete from the start, so both figures are equal; either pointer may be
  // null.
  if (pAvailable) *pAvailable = size.QuadPart;
  return S_OK;
}

STDMETHODIMP CFileReader::Seek(DWORD origin, LONGLONG offset, DWORD, QWORD* newPosition) {
  CAutoLock lock(m_lock);
  if (m_hFile == INVALID_HANDLE_VALUE) return E_HANDLE;
  // FILE_BEGIN and FILE_CURRENT are 0 and 1, the interface's own origins, so the value goes to
  // SetFilePointerEx untranslated; FILE_END is refused.
  if (origin != FILE_BEGIN && origin != FILE_CURRENT) return E_INVALIDARG;
  LARGE_INTEGER distance, reached;
  distance.QuadPart = offset;
  reached.QuadPart = 0;
  // The new position lands in a local first, so newPosition may be null and is written only on
  // success.
  if (!SetFilePointerEx(m_hFile, distance, &reached, origin)) return LastErrorResult();
  if (newPosition) *newPosition = static_cast<QWORD>(reached.QuadPart);
  return S_OK;
}

STDMETHODIMP CFileReader::SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) {
  CAutoLock lock(m_lock);
  if (m_hFile == INVALID_HANDLE_VALUE) return E_HANDLE;
  if (origin != FILE_BEGIN && origin != FILE_CURRENT) return E_INVALIDARG;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // The out value may be null; SetFilePointerEx then reports nothing.
  if (!SetFilePointerEx(m_hFile, distance, reinterpret_cast<PLARGE_INTEGER>(newPosition), origin))
    return LastErrorResult();
  return S_OK;
}
