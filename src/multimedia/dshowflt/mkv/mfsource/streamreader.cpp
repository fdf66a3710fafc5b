/*
 * Answers positioned reads of a byte stream through a window cache, behind an interface whose
 * sample-based calls are refused. SyncRead checks its arguments and the cancel flag, then passes
 * the request to the cache, which calls back into ReadAt for bytes from the stream. ReadAt moves
 * the stream's single position and then reads, so another read or seek in between would fetch the
 * wrong bytes.
 */
#include "mkv/mfsource/streamreader.h"

StreamReader::StreamReader(IMFByteStream* byteStream, ULONG windowBytes, size_t windowCount)
    : m_pByteStream(byteStream), m_cache(windowBytes, windowCount) {
  if (m_pByteStream) m_pByteStream->AddRef();
}

StreamReader::~StreamReader() {
  if (m_pByteStream) m_pByteStream->Release();
}

// Refuses every interface, IUnknown included.
STDMETHODIMP StreamReader::QueryInterface(REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) StreamReader::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) StreamReader::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  // Uses the local count, because the member is gone after the delete.
  return static_cast<ULONG>(count);
}

STDMETHODIMP StreamReader::RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) {
  return m_pByteStream ? E_NOTIMPL : E_NOINTERFACE;
}
STDMETHODIMP StreamReader::Request(IMediaSample*, DWORD_PTR) { return m_pByteStream ? E_NOTIMPL : E_NOINTERFACE; }
STDMETHODIMP StreamReader::WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) {
  return m_pByteStream ? E_NOTIMPL : E_NOINTERFACE;
}
STDMETHODIMP StreamReader::SyncReadAligned(IMediaSample*) { return m_pByteStream ? E_NOTIMPL : E_NOINTERFACE; }
STDMETHODIMP StreamReader::BeginFlush() { return Flush(); }
STDMETHODIMP StreamReader::EndFlush() { return m_pByteStream ? E_NOTIMPL : E_NOINTERFACE; }

STDMETHODIMP StreamReader::Flush() {
  if (!m_pByteStream) return E_NOINTERFACE;
  // Dropped first, so the windows are forgotten even when the byte stream's own flush fails.
  m_cache.Invalidate();
  return m_pByteStream->Flush();
}

STDMETHODIMP StreamReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (!m_pByteStream) return E_NOINTERFACE;
  if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
  if (lLength > 0 && !pBuffer) return E_POINTER;
  // Tested once per call and ahead of the cache, so a cancelled reader refuses cached bytes too; a
  // read already under way is not interrupted.
  if (m_cancelled && m_cancelled->load(std::memory_order_relaxed)) return MF_E_OPERATION_CANCELLED;
  return m_cache.Read(llPosition, std::span<BYTE>(pBuffer, static_cast<size_t>(lLength)),
                      [this](LONGLONG position, std::span<BYTE> into, ULONG* read) {
                        return ReadAt(position, into, read);
                      });
}

HRESULT StreamReader::ReadAt(LONGLONG position, std::span<BYTE> into, ULONG* read) {
  *read = 0;
  HRESULT hr = m_pByteStream->SetCurrentPosition(static_cast<QWORD>(position));
  if (FAILED(hr)) return hr;
  // Kept apart from the output, which stays 0 on failure and is capped at the size asked for: a
  // claim of 5000 for 4096 bytes becomes 4096.
  ULONG got = 0;
  hr = m_pByteStream->Read(into.data(), static_cast<ULONG>(into.size()), &got);
  if (FAILED(hr)) return hr;
  *read = got < into.size() ? got : static_cast<ULONG>(into.size());  // a byte stream never claims more
  return S_OK;
}

STDMETHODIMP StreamReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  if (!m_pByteStream) return E_NOINTERFACE;
  if (!pTotal || !pAvailable) return E_POINTER;
  QWORD length = 0;  // stays 0 when the byte stream cannot say
  // Both outputs are written even when this fails.
  HRESULT hr = m_pByteStream->GetLength(&length);
  *pTotal = static_cast<LONGLONG>(length);
  *pAvailable = static_cast<LONGLONG>(length);
  return hr;
}

STDMETHODIMP StreamReader::Seek(DWORD origin, LONGLONG offset, DWORD flags, QWORD* newPosition) {
  if (!m_pByteStream) return E_NOINTERFACE;
  return m_pByteStream->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(origin), offset, flags, newPosition);
}

STDMETHODIMP StreamReader::SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) {
  if (!m_pByteStream) return E_NOINTERFACE;
  // A local takes the position, so newPosition may be null and keeps its old value on failure.
  QWORD reached = 0;
  HRESULT hr = m_pByteStream->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(origin), offset, 0, &reached);
  if (SUCCEEDED(hr) && newPosition) *newPosition = reached;
  return hr;
}
