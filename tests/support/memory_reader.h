// An IAsyncReader over bytes in memory, for the EBML reader's unit tests. It records every
// SyncRead call, and can claim a length longer than its bytes so that reads at the end come
// back short (S_FALSE), as a file that shrank would.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "support/ebml_builder.h"

namespace test_support {

class MemoryReader final : public IAsyncReader {
 public:
  struct Call {
    LONGLONG position;
    LONG length;
  };

  explicit MemoryReader(ebml_test::Bytes bytes, std::optional<LONGLONG> claimedLength = std::nullopt)
      : m_bytes(std::move(bytes)), m_claimed(claimedLength) {}

  std::vector<Call> calls;
  bool recordCalls = true;  // off for long walks (fuzzing), where the list would only grow
  HRESULT lengthResult = S_OK;  // what Length answers
  // With `sparse`, bytes beyond the stored ones read as present (S_OK) and are not written:
  // a claimed length of gigabytes then costs no memory.
  bool sparse = false;
  // When set, a read that reaches this byte or behind it fails (E_FAIL) and delivers nothing.
  std::optional<LONGLONG> failFrom;
  // How many such reads fail before the reader recovers (a passing fault); negative: all of them.
  int failuresLeft = -1;

  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_refs); }  // owned by the test
  LONG refs() const { return m_refs; }

  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (recordCalls) calls.push_back({position, length});
    if (position < 0 || length < 0) return E_INVALIDARG;
    if (failFrom && length > 0 && position + length > *failFrom && failuresLeft != 0) {
      if (failuresLeft > 0) --failuresLeft;
      return E_FAIL;
    }
    size_t begin = std::min(static_cast<size_t>(position), m_bytes.size());
    size_t count = std::min(static_cast<size_t>(length), m_bytes.size() - begin);
    if (count) std::memcpy(buffer, m_bytes.data() + begin, count);
    return (sparse || count == static_cast<size_t>(length)) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    if (FAILED(lengthResult)) return lengthResult;
    LONGLONG size = m_claimed.value_or(static_cast<LONGLONG>(m_bytes.size()));
    if (total) *total = size;
    if (available) *available = size;
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

 private:
  ebml_test::Bytes m_bytes;
  std::optional<LONGLONG> m_claimed;
  LONG m_refs = 1;
};

}  // namespace test_support
