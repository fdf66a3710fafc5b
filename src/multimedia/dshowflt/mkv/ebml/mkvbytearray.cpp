/*
 * Fills and compares a byte payload that is stored with one extra zero byte behind it, so that it
 * can also be read as a C string. An empty payload has no storage at all. Assign and Prepend build
 * a new vector and swap it in, which leaves the old content intact when allocation fails.
 */
#include <cstring>
#include <new>

#include "mkv/ebml/mkvpayload.h"

bool CMkvByteArray::TextEquals(const char* other) const {
  return other != nullptr && std::strcmp(text(), other) == 0;
}

// An empty prefix matches everything; a null one matches nothing.
bool CMkvByteArray::TextStartsWith(const char* prefix) const {
  return prefix != nullptr && std::strncmp(text(), prefix, std::strlen(prefix)) == 0;
}

HRESULT CMkvByteArray::Assign(std::span<const BYTE> bytes) {
  if (bytes.empty()) {
    m_bytes.clear();
    return S_OK;
  }
  // Equality is refused too, since the terminator needs one more byte.
  if (bytes.size() >= m_bytes.max_size()) return E_OUTOFMEMORY;
  try {
    std::vector<BYTE> fresh(bytes.size() + 1);
    std::memcpy(fresh.data(), bytes.data(), bytes.size());
    fresh.back() = 0;
    m_bytes.swap(fresh);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMkvByteArray::Resize(size_t count) {
  if (count == 0) {
    m_bytes.clear();
    return S_OK;
  }
  if (count > m_bytes.max_size() - 1) return E_OUTOFMEMORY;
  try {
    // resize zeroes the bytes it adds, and the old terminator was 0: every new byte is zero.
    m_bytes.resize(count + 1);
    // Needed when shrinking: cutting 5 bytes to 3 leaves the old fourth byte where the terminator
    // belongs.
    m_bytes.back() = 0;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMkvByteArray::Prepend(std::span<const BYTE> bytes) {
  if (bytes.empty()) return S_OK;
  if (bytes.size() >= m_bytes.max_size() - size()) return E_OUTOFMEMORY;
  try {
    std::vector<BYTE> fresh(bytes.size() + size() + 1);
    std::memcpy(fresh.data(), bytes.data(), bytes.size());
    if (!empty()) std::memcpy(fresh.data() + bytes.size(), data(), size());
    fresh.back() = 0;
    m_bytes.swap(fresh);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
