// The reader interface over a file's bytes: the platform's asynchronous reader (of which the
// program uses only SyncRead and Length) with slots of its own. Positions are absolute.
#pragma once

#include "platform/win32.h"

struct IStreamReader : public IAsyncReader {
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  // Origins 0 (from the beginning) and 1 (from the current position).
  virtual HRESULT STDMETHODCALLTYPE Seek(DWORD origin, LONGLONG offset, DWORD flags, QWORD* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPointer(LONGLONG offset, DWORD origin, QWORD* newPosition) = 0;
  // Says that the reads to come walk headers only, stepping over frames no one reads (an open, a
  // repositioning), or that they no longer do: see ReadWindowCache::SetSparse.
  virtual void STDMETHODCALLTYPE SetSparseReading(bool sparse) = 0;
};
