// Strings and byte arrays of parsed records, and the payload readers that fill them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/win32.h"

class CMkvElement;
class CMkvByteArray;
HRESULT ReadBytes(CMkvByteArray& target, CMkvElement& element);

using CMkvNarrowString = std::string;               // 8-bit text, up to the first zero byte
using CMkvWideString = std::basic_string<WCHAR>;    // UTF-16 text

// An owned byte buffer with a byte count. A zero byte is always kept behind the content (not
// counted), so a codec identifier read as raw bytes can be compared as zero-terminated text
// without reading past the buffer.
class CMkvByteArray {
 public:
  CMkvByteArray() = default;

  const BYTE* data() const { return m_bytes.empty() ? kEmpty : m_bytes.data(); }
  BYTE* data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  size_t size() const { return m_bytes.empty() ? 0 : m_bytes.size() - 1; }
  bool empty() const { return size() == 0; }
  std::span<const BYTE> span() const { return {data(), size()}; }

  // The content as zero-terminated narrow text (it ends at the first zero byte).
  const char* text() const { return reinterpret_cast<const char*>(data()); }
  // Compares the content as zero-terminated text, exactly and case-sensitively.
  bool TextEquals(const char* other) const;
  bool TextStartsWith(const char* prefix) const;

  // Each returns S_OK or E_OUTOFMEMORY (the content is then unchanged).
  HRESULT Assign(std::span<const BYTE> bytes);
  HRESULT Resize(size_t count);  // new bytes are zero
  HRESULT Prepend(std::span<const BYTE> bytes);
  void Clear() { m_bytes.clear(); }

  bool operator==(const CMkvByteArray& other) const { return std::ranges::equal(span(), other.span()); }

 private:
  friend HRESULT ReadBytes(CMkvByteArray& target, CMkvElement& element);
  static constexpr BYTE kEmpty[1] = {0};
  std::vector<BYTE> m_bytes;  // content plus the zero byte, or nothing
};

// The payload readers. The element's header has been read and its file stands at the payload.
// A payload that runs past the end of the data or does not fit 32 bits is rejected (E_FAIL)
// before anything is allocated; the target then keeps its content.

// Bytes up to the first zero byte; the rest of the payload is consumed and dropped.
HRESULT ReadNarrowString(CMkvNarrowString& target, CMkvElement& element);
// A UTF-8 payload converted to UTF-16.
HRESULT ReadUtf8String(CMkvWideString& target, CMkvElement& element);
// The whole payload.
HRESULT ReadBytes(CMkvByteArray& target, CMkvElement& element);
