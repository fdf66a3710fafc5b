// MFCreateMemoryBuffer and MFCreateSample: a buffer of fixed capacity, and a sample with its
// times, flags, attributes and buffers.
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "allocation_faults.h"
#include "attribute_store.h"
#include "block_pool.h"
#include "com_object.h"

namespace platform::mf {
namespace {

// Lives at the start of the pooled block that holds its memory: one block per buffer.
class MemoryBuffer final : public IMFMediaBuffer {
 public:
  // The bytes of the block before the memory: the object, rounded up so that the memory stays
  // aligned as the block is.
  static constexpr size_t kHeaderBytes = 64;

  MemoryBuffer(Block block, DWORD maxLength)
      : m_block(block), m_data(block.data + kHeaderBytes), m_maxLength(maxLength) {}

  // Like Release, returns the new count from an interlocked operation, so references may be taken
  // and dropped on different threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
      // The block is copied to the stack first: m_block lies inside the memory being given back
      // and can't be read once the destructor has run. The object came from placement new, so it
      // is destroyed by hand and its memory goes to ReleaseBlock, not to delete.
      const Block block = m_block;
      this->~MemoryBuffer();
      ReleaseBlock(block);
    }
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    void* match = (riid == IID_IUnknown || riid == IID_IMFMediaBuffer) ? static_cast<IMFMediaBuffer*>(this) : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  // Locks may nest; the memory does not move, so a lock only hands out the pointer.
  HRESULT STDMETHODCALLTYPE Lock(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) override {
    if (!ppbBuffer) return E_INVALIDARG;
    *ppbBuffer = m_data;
    // The capacity and the length are optional outputs; only the pointer must be asked for.
    if (pcbMaxLength) *pcbMaxLength = m_maxLength;
    if (pcbCurrentLength) *pcbCurrentLength = __atomic_load_n(&m_currentLength, __ATOMIC_ACQUIRE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* pcbCurrentLength) override {
    if (!pcbCurrentLength) return E_INVALIDARG;
    *pcbCurrentLength = __atomic_load_n(&m_currentLength, __ATOMIC_ACQUIRE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD cbCurrentLength) override {
    // Keeps the length within the capacity, so a reader that trusts it stays inside the block. A
    // length equal to the capacity is accepted, and a rejected one leaves the old length in place.
    if (cbCurrentLength > m_maxLength) return E_INVALIDARG;
    // Pairs with the acquire loads in Lock and GetCurrentLength: a thread that reads this length
    // also sees the bytes written before it was set.
    __atomic_store_n(&m_currentLength, cbCurrentLength, __ATOMIC_RELEASE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* pcbMaxLength) override {
    if (!pcbMaxLength) return E_INVALIDARG;
    *pcbMaxLength = m_maxLength;
    return S_OK;
  }

 private:
  // Private, so that neither a stack object nor an outside delete compiles; Release is the way to
  // end a buffer.
  ~MemoryBuffer() = default;

  // Starts at 1: that reference belongs to whoever called CreateMemoryBuffer.
  LONG m_cRef = 1;
  const Block m_block;
  BYTE* const m_data;
  const DWORD m_maxLength;
  DWORD m_currentLength = 0;
};

// Requires a non-null `buffer`, which is cleared first so that a failure leaves null there.
// ConvertToContiguousBuffer calls this directly, so its joined buffer doesn't go through the
// AllocationFails check of MFCreateMemoryBuffer.
HRESULT CreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
  static_assert(sizeof(MemoryBuffer) <= MemoryBuffer::kHeaderBytes, "the buffer's header");
  static_assert(MemoryBuffer::kHeaderBytes % kBlockAlignment == 0, "the memory's alignment");
  *buffer = nullptr;
  // Added as size_t: a maxLength of 1000 asks for 1064 bytes, and with a 64-bit size_t even
  // 0xFFFFFFFF gives 4294967359 instead of wrapping round to 63.
  const Block block = AcquireBlock(MemoryBuffer::kHeaderBytes + size_t{maxLength});
  if (!block.data) return E_OUTOFMEMORY;
  *buffer = new (block.data) MemoryBuffer(block, maxLength);
  return S_OK;
}

// Adds flags, times and an ordered list of buffers to the attributes it inherits. Public methods
// take m_lock and the helpers ending in Locked expect it held: std::mutex is not recursive, so a
// public method must not call another one while it holds the lock.
class Sample final : public AttributesImpl<IMFSample>, public PooledObject {
  MKV_PLATFORM_REFCOUNTED

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // IMFSample derives from IMFAttributes and that from IUnknown, so one pointer answers all
    // three.
    void* match = (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFSample)
                      ? static_cast<IMFSample*>(this)
                      : nullptr;
    return AnswerInterface(this, ppv, match);
  }
  HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* pdwSampleFlags) override {
    if (!pdwSampleFlags) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pdwSampleFlags = m_flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD dwSampleFlags) override {
    std::lock_guard guard(m_lock);
    m_flags = dwSampleFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* phnsSampleTime) override {
    if (!phnsSampleTime) return E_POINTER;
    std::lock_guard guard(m_lock);
    // A separate flag tells "not set" from a time of 0, which is a valid time. Until SetSampleTime
    // is called the output is left untouched; the duration works the same way.
    if (!m_hasTime) return MF_E_NO_SAMPLE_TIMESTAMP;
    *phnsSampleTime = m_time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG hnsSampleTime) override {
    std::lock_guard guard(m_lock);
    m_time = hnsSampleTime;
    m_hasTime = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* phnsSampleDuration) override {
    if (!phnsSampleDuration) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_hasDuration) return MF_E_NO_SAMPLE_DURATION;
    *phnsSampleDuration = m_duration;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG hnsSampleDuration) override {
    std::lock_guard guard(m_lock);
    m_duration = hnsSampleDuration;
    m_hasDuration = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* pdwBufferCount) override {
    if (!pdwBufferCount) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pdwBufferCount = static_cast<DWORD>(m_buffers.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD dwIndex, IMFMediaBuffer** ppBuffer) override {
    if (!ppBuffer) return E_POINTER;
    std::lock_guard guard(m_lock);
    *ppBuffer = nullptr;
    if (dwIndex >= m_buffers.size()) return E_INVALIDARG;
    // Copied out under the lock, so that the entry can't be removed by another thread while it is
    // being read.
    m_buffers[dwIndex].CopyTo(ppBuffer);
    return S_OK;
  }
  // One buffer is handed out as it is; several are joined into a new one that replaces them.
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** ppBuffer) override {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    std::lock_guard guard(m_lock);
    // With no buffers there is nothing to hand out, and front() below needs at least one element.
    if (m_buffers.empty()) return E_UNEXPECTED;
    if (m_buffers.size() > 1) {
      DWORD total = 0;
      HRESULT hr = TotalLengthLocked(&total);
      if (FAILED(hr)) return hr;
      ComPtr<IMFMediaBuffer> joined;
      // Sized to the bytes in use, not to the capacities: buffers holding 300 and 200 bytes give a
      // joined one of 500, whose current length CopyToBufferLocked also sets to 500.
      hr = CreateMemoryBuffer(total, &joined);
      if (SUCCEEDED(hr)) hr = CopyToBufferLocked(joined.Get());
      // Any failure returns before the list is touched, so the sample keeps its original buffers.
      if (FAILED(hr)) return hr;
      // clear() keeps the vector's capacity, which was enough for at least two elements, so the
      // push_back that follows needs no allocation and can't fail halfway.
      m_buffers.clear();
      m_buffers.push_back(joined);
    }
    m_buffers.front().CopyTo(ppBuffer);
    return S_OK;
  }
  // Stores the pointer, not a copy of the bytes. Duplicates are not looked for: a buffer added
  // twice is listed twice and counts twice in the total length.
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* pBuffer) override {
    if (!pBuffer) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // Growing the list may throw, and callers of a COM method expect an HRESULT, so the exception
    // is turned into one here.
    try {
      m_buffers.emplace_back(pBuffer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD dwIndex) override {
    std::lock_guard guard(m_lock);
    if (dwIndex >= m_buffers.size()) return E_INVALIDARG;
    // Later buffers move down by one: after removing index 0 of three, the former 1 and 2 are
    // found at 0 and 1.
    m_buffers.erase(m_buffers.begin() + static_cast<std::ptrdiff_t>(dwIndex));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override {
    std::lock_guard guard(m_lock);
    m_buffers.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* pcbTotalLength) override {
    if (!pcbTotalLength) return E_POINTER;
    std::lock_guard guard(m_lock);
    return TotalLengthLocked(pcbTotalLength);
  }
  HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* pBuffer) override {
    if (!pBuffer) return E_POINTER;
    std::lock_guard guard(m_lock);
    return CopyToBufferLocked(pBuffer);
  }

 private:
  ~Sample() = default;

  // Sums the current lengths; the caller holds m_lock. An empty list gives 0, and `total` is
  // written only on success.
  HRESULT TotalLengthLocked(DWORD* total) {
    // 64 bits wide so that the check below can see an overflow: two lengths of 0x80000000 add up
    // to 0x100000000, which a DWORD would have turned into 0.
    UINT64 sum = 0;
    for (size_t i = 0; i < m_buffers.size(); ++i) {
      DWORD length = 0;
      m_buffers[i]->GetCurrentLength(&length);
      sum += length;
    }
    if (sum > 0xFFFFFFFFu) return E_UNEXPECTED;
    *total = static_cast<DWORD>(sum);
    return S_OK;
  }

  // Writes the buffers one after another into `dest`, in list order; the caller holds m_lock. The
  // room is checked before the first byte is written, so a buffer that is too small keeps its
  // contents.
  HRESULT CopyToBufferLocked(IMFMediaBuffer* dest) {
    DWORD total = 0;
    HRESULT hr = TotalLengthLocked(&total);
    if (FAILED(hr)) return hr;
    BYTE* out = nullptr;
    DWORD capacity = 0;
    hr = dest->Lock(&out, &capacity, nullptr);
    if (FAILED(hr)) return hr;
    if (capacity < total) {
      // The lock on `dest` has been taken by now, so this early return has to give it back.
      dest->Unlock();
      return MF_E_BUFFERTOOSMALL;
    }
    DWORD offset = 0;
    for (size_t i = 0; i < m_buffers.size(); ++i) {
      const ComPtr<IMFMediaBuffer>& buffer = m_buffers[i];
      BYTE* in = nullptr;
      DWORD length = 0;
      // Leaves the loop with hr failed instead of returning, so that `dest` is still unlocked
      // below.
      if (FAILED(hr = buffer->Lock(&in, nullptr, &length))) break;
      // An empty buffer is skipped because memcpy requires valid pointers even for zero bytes.
      if (length) std::memcpy(out + offset, in, length);
      buffer->Unlock();
      // Buffers of 300 and 200 bytes land at offsets 0 and 300, and the offset ends at 500.
      offset += length;
    }
    dest->Unlock();
    // The length is set only after every buffer was copied; after a failure `dest` keeps its
    // former length, though some of its bytes may have changed.
    return SUCCEEDED(hr) ? dest->SetCurrentLength(total) : hr;
  }

  std::mutex m_lock;  // guards everything below; the attributes have their own lock
  DWORD m_flags = 0;
  LONGLONG m_time = 0;
  LONGLONG m_duration = 0;
  bool m_hasTime = false;
  bool m_hasDuration = false;
  // Nearly every sample has one buffer, kept in the sample itself: the sample is filled on the
  // thread that reads the file and freed on the one that consumed it, and a separate allocation
  // for the list was a cache miss on each.
  InlineElements<ComPtr<IMFMediaBuffer>, 1> m_inlineBuffers;
  // Must stay declared after m_inlineBuffers: its allocator is given that member, which therefore
  // has to be constructed earlier and destroyed later than the vector.
  std::vector<ComPtr<IMFMediaBuffer>, InlineFirstAllocator<ComPtr<IMFMediaBuffer>>> m_buffers{
      InlineFirstAllocator<ComPtr<IMFMediaBuffer>>(m_inlineBuffers)};
};

}  // namespace
}  // namespace platform::mf

HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer) {
  if (!ppBuffer) return E_INVALIDARG;
  // Asked before any memory is taken; a true answer takes the same form as a real shortage, a null
  // output and E_OUTOFMEMORY.
  if (platform::mf::AllocationFails(platform::MfAllocation::MemoryBuffer)) {
    *ppBuffer = nullptr;
    return E_OUTOFMEMORY;
  }
  return platform::mf::CreateMemoryBuffer(cbMaxLength, ppBuffer);
}

HRESULT MFCreateSample(IMFSample** ppIMFSample) {
  if (!ppIMFSample) return E_INVALIDARG;
  if (platform::mf::AllocationFails(platform::MfAllocation::Sample)) {
    *ppIMFSample = nullptr;
    return E_OUTOFMEMORY;
  }
  *ppIMFSample = new (std::nothrow) platform::mf::Sample;
  // The nothrow form of new reports a shortage as null, which becomes the error code here.
  return *ppIMFSample ? S_OK : E_OUTOFMEMORY;
}
