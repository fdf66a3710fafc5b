// SHCreateMemStream: an IStream over its own copy of some bytes.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "mf/com_object.h"

namespace platform {
namespace {

// The position may lie past the end of the bytes: a read there returns nothing, and a write first
// fills the gap with zeros.
class MemoryStream final : public IStream {
  MKV_PLATFORM_REFCOUNTED

 public:
  // Takes no lock, so it must run before the stream is handed to anyone else. A failed allocation
  // becomes an HRESULT because exceptions must not cross the COM boundary.
  HRESULT Assign(const BYTE* bytes, UINT count) {
    try {
      m_bytes.assign(bytes, bytes + count);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    const bool ours = riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream;
    return mf::AnswerInterface(this, ppv, ours ? static_cast<IStream*>(this) : nullptr);
  }

  // Fewer bytes (or none) at the end is a success, S_FALSE as on Windows.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    std::lock_guard guard(m_lock);
    // The comparison keeps the unsigned subtraction from wrapping when the position is past the
    // end. With 10 bytes, position 8 and cb 4, available is 2, so 2 bytes are copied, the position
    // becomes 10 and the result is S_FALSE.
    const size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    const ULONG count = static_cast<ULONG>(std::min<size_t>(cb, available));
    if (count) std::memcpy(pv, m_bytes.data() + m_position, count);
    m_position += count;
    if (pcbRead) *pcbRead = count;
    return count == cb ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    std::lock_guard guard(m_lock);
    try {
      // Growing happens before anything is copied, so a failed allocation leaves the position
      // where it was. With 10 bytes, position 12 and cb 3 the vector grows to 15, and bytes 10 and
      // 11 read as zero.
      if (m_position + cb > m_bytes.size()) m_bytes.resize(m_position + cb);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (cb) std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard guard(m_lock);
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR)
      base = static_cast<LONGLONG>(m_position);
    else if (dwOrigin == STREAM_SEEK_END)
      base = static_cast<LONGLONG>(m_bytes.size());
    else if (dwOrigin != STREAM_SEEK_SET)
      return STG_E_INVALIDFUNCTION;
    const LONGLONG move = dlibMove.QuadPart;
    // The upper bound is tested by subtraction, since adding first could overflow. A refused move
    // leaves the position alone; from the end of 10 bytes, a move of -2 gives 8 and one of -11 is
    // refused.
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<size_t>(base + move);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    std::lock_guard guard(m_lock);
    try {
      // The position stays as it is, even if the stream is cut shorter than it. An oversized
      // request throws length_error rather than bad_alloc, hence the wider catch.
      m_bytes.resize(static_cast<size_t>(libNewSize.QuadPart));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDFUNCTION;
    std::lock_guard guard(m_lock);
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_bytes.size();
    return S_OK;
  }

  // Not needed by anything that reads through the platform.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Succeeds with nothing to do, because writes go straight into the bytes.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Private, so that the stream ends through its reference count and not by a direct delete.
  ~MemoryStream() = default;
  std::mutex m_lock;  // guards the bytes and the position
  std::vector<BYTE> m_bytes;
  size_t m_position = 0;
};

}  // namespace
}  // namespace platform

IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
  platform::ComPtr<platform::MemoryStream> stream;
  stream.Attach(new (std::nothrow) platform::MemoryStream());
  // A null pInit is accepted with a zero count and gives an empty stream. On failure the ComPtr
  // drops the new object; on success Detach hands its reference to the caller.
  if (!stream || (cbInit && !pInit) || FAILED(stream->Assign(pInit, pInit ? cbInit : 0))) return nullptr;
  return stream.Detach();
}
