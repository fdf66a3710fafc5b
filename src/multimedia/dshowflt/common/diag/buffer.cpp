/*
 * Keeps one contiguous block that grows through a pair of function pointers fixed at construction,
 * so the same append and format code serves the runtime heap and the process heap. Append and
 * Print get their room from Reserve, and a failed Reserve leaves the old block, size and capacity
 * as they were. Swap moves the pointers along with the block, so each block still goes back to the
 * heap it came from.
 */
#include "common/diag/buffer.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void RuntimeFree(void* data) { std::free(data); }
void* RuntimeReallocate(void* data, size_t bytes) { return std::realloc(data, bytes); }

void ProcessHeapFree(void* data) {
  if (data) HeapFree(GetProcessHeap(), 0, data);
}
void* ProcessHeapReallocate(void* data, size_t bytes) {
  return data ? HeapReAlloc(GetProcessHeap(), 0, data, bytes) : HeapAlloc(GetProcessHeap(), 0, bytes);
}

}  // namespace

CBaseBuffer::~CBaseBuffer() { m_free(m_data); }

void CBaseBuffer::Free() {
  m_free(m_data);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

bool CBaseBuffer::Reserve(int capacity) {
  if (capacity <= m_capacity) return true;
  // A failed reallocation leaves the old block allocated, so m_data is replaced only after the
  // null check.
  void* grown = m_reallocate(m_data, static_cast<size_t>(capacity));
  if (!grown) return false;
  m_data = static_cast<char*>(grown);
  m_capacity = capacity;
  return true;
}

HRESULT CBaseBuffer::Append(std::span<const char> bytes) {
  if (bytes.empty()) return S_OK;
  // Comparing with the room left below INT_MAX keeps m_size + n from overflowing: at size 100, at
  // most INT_MAX - 100 more bytes pass.
  if (bytes.size() > static_cast<size_t>(INT_MAX - m_size)) return E_OUTOFMEMORY;
  int n = static_cast<int>(bytes.size());
  if (!Reserve(m_size + n)) return E_OUTOFMEMORY;
  std::memcpy(m_data + m_size, bytes.data(), bytes.size());
  m_size += n;
  return S_OK;
}

HRESULT CBaseBuffer::Swap(CBaseBuffer* other) {
  if (!other) return E_POINTER;
  std::swap(m_data, other->m_data);
  std::swap(m_size, other->m_size);
  std::swap(m_capacity, other->m_capacity);
  std::swap(m_free, other->m_free);
  std::swap(m_reallocate, other->m_reallocate);
  return S_OK;
}

HRESULT CBaseBuffer::Print(const char* format, ...) {
  if (!format) return E_POINTER;
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the second
  // pass.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  HRESULT hr = S_OK;
  if (length < 0 || length == INT_MAX) {
    hr = E_INVALIDARG;
  } else if (!Reserve(length + 1)) {
    hr = E_OUTOFMEMORY;
  } else {
    std::vsnprintf(m_data, static_cast<size_t>(length) + 1, format, args);
    // "abc" gives length 3 and size 4, so a later Append lands behind the zero.
    m_size = length + 1;
  }
  va_end(args);
  return hr;
}

CBuffer::CBuffer() : CBaseBuffer(RuntimeFree, RuntimeReallocate) {}

CHeapBuffer::CHeapBuffer() : CBaseBuffer(ProcessHeapFree, ProcessHeapReallocate) {}

void* CHeapBuffer::operator new(size_t bytes) noexcept { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void CHeapBuffer::operator delete(void* object) noexcept { ProcessHeapFree(object); }
