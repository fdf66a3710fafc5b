// IStreamReader over a local file, read directly through its own Win32 handle. Small reads are
// answered from a few cached windows of the file (ReadWindowCache); the results are those of
// plain positioned reads. Where the file pointer stands after a SyncRead is not defined (the
// cache reads ahead); Seek and SetPointer move it as asked.
#pragma once

#include "mkv/mfsource/istreamreader.h"
#include "mkv/mfsource/readwindowcache.h"

class CFileReader final : public IStreamReader {
 public:
  // Takes ownership of `file` (INVALID_HANDLE_VALUE when the open failed: every call but
  // AddRef and Release then fails with E_HANDLE). The reference count starts at 1. The window
  // size and count shape the read cache (0 turns it off).
  explicit CFileReader(HANDLE file, ULONG windowBytes = ReadWindowCache::kDefaultWindowBytes,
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
  // S_OK when every byte was read, S_FALSE for fewer (the end of the file).
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // IStreamReader
  STDMETHODIMP Flush() override;
  STDMETHODIMP Seek(DWORD origin, LONGLONG offset, DWORD flags, QWORD* newPosition) override;
  STDMETHODIMP SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) override;
  void STDMETHODCALLTYPE SetSparseReading(bool sparse) override;

  // How the cache has served the reads so far.
  ReadWindowCache::Counters CacheCounters();

 private:
  ~CFileReader();  // through Release only

  // One positioned read of the file, for the cache: S_OK with the bytes read (fewer at the end).
  HRESULT ReadAt(LONGLONG position, std::span<BYTE> into, ULONG* read);

  LONG m_cRef = 1;
  HANDLE m_hFile;
  CRITICAL_SECTION m_lock;  // held for the whole of every file access, and guards m_cache
  ReadWindowCache m_cache;
};
