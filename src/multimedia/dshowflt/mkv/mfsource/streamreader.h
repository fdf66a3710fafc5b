// IStreamReader over the caller's IMFByteStream. It has no lock: the read position is the
// byte stream's own, and callers serialise their reads and always pass absolute positions.
// Small reads are answered from a few cached windows of the stream (ReadWindowCache); the
// results are those of plain positioned reads. Flush forgets the windows. Where the byte
// stream's position stands after a SyncRead is not defined (the cache reads ahead).
#pragma once

#include <atomic>

#include "mkv/mfsource/istreamreader.h"
#include "mkv/mfsource/readwindowcache.h"

class StreamReader final : public IStreamReader {
 public:
  // Takes a counted reference to `byteStream`. The reference count starts at 1. While the
  // byte stream is null every call but AddRef and Release answers E_NOINTERFACE. The window
  // size and count shape the read cache (0 turns it off).
  explicit StreamReader(IMFByteStream* byteStream, ULONG windowBytes = ReadWindowCache::kDefaultWindowBytes,
                        size_t windowCount = ReadWindowCache::kDefaultWindowCount);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  // S_OK when every byte was read, S_FALSE for fewer; the byte stream's failures unchanged.
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  // Both outputs receive the byte stream's length (0 when it cannot say); E_POINTER for a null one.
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // IStreamReader
  STDMETHODIMP Flush() override;
  STDMETHODIMP Seek(DWORD origin, LONGLONG offset, DWORD flags, QWORD* newPosition) override;
  STDMETHODIMP SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) override;
  // Serialised with the reads, like SyncRead.
  void STDMETHODCALLTYPE SetSparseReading(bool sparse) override { m_cache.SetSparse(sparse); }

  // How the cache has served the reads so far.
  ReadWindowCache::Counters CacheCounters() const { return m_cache.counters(); }

  // While `*cancelled` is true every SyncRead fails with MF_E_OPERATION_CANCELLED, so that a long
  // open (the cluster index of a large file) gives up. The flag must outlive the reader; null
  // (the default) never cancels.
  void SetCancelFlag(const std::atomic<bool>* cancelled) { m_cancelled = cancelled; }


 private:
  ~StreamReader();  // through Release only

  // One positioned read of the byte stream, for the cache: S_OK with the bytes read (fewer only
  // at the end: short reads are asked again for the rest); the byte stream's failures unchanged.
  HRESULT ReadAt(LONGLONG position, std::span<BYTE> into, ULONG* read);

  IMFByteStream* m_pByteStream;  // counted
  LONG m_cRef = 1;
  ReadWindowCache m_cache;
  const std::atomic<bool>* m_cancelled = nullptr;  // not owned
};
