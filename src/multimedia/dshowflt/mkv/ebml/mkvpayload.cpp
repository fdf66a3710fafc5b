#include "mkv/ebml/mkvpayload.h"

#include <cstring>
#include <new>

#include "mkv/ebml/mkvelement.h"
#include "mkv/ebml/mkvfile.h"

namespace {

// A string or byte-array payload is only read when it lies inside the data and fits the
// 32-bit lengths of the buffers; anything else is rejected before a buffer is allocated.
bool PayloadFits(const CMkvElement& element) {
  const CMkvFile* file = element.file;
  const uint64_t size = element.size.value;
  if (size > 0xFFFFFFFFu) return false;
  if (size == 0) return true;
  return file->position < file->length && size <= file->length - file->position;
}

// Reads the whole payload into `bytes` (one byte longer, zero-terminated).
HRESULT ReadPayload(CMkvElement& element, std::vector<BYTE>& bytes) {
  const size_t size = static_cast<size_t>(element.size.value);
  try {
    bytes.assign(size + 1, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return element.file->Read(bytes.data(), size);
}

}  // namespace

HRESULT ReadNarrowString(CMkvNarrowString& target, CMkvElement& element) {
  if (!PayloadFits(element)) return E_FAIL;
  if (element.size.value == 0) {
    target.clear();
    return S_OK;
  }
  std::vector<BYTE> bytes;
  HRESULT hr = ReadPayload(element, bytes);
  if (hr == E_OUTOFMEMORY) return hr;
  if (hr != S_OK) return E_FAIL;
  try {
    target.assign(reinterpret_cast<const char*>(bytes.data()));  // up to the first zero byte
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadUtf8String(CMkvWideString& target, CMkvElement& element) {
  if (!PayloadFits(element)) return E_FAIL;
  if (element.size.value == 0) {
    target.clear();
    return S_OK;
  }
  std::vector<BYTE> bytes;
  HRESULT hr = ReadPayload(element, bytes);
  if (hr == E_OUTOFMEMORY) return hr;
  if (hr != S_OK) return E_FAIL;
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const int textLength = static_cast<int>(std::strlen(text));
  try {
    if (textLength == 0) {
      target.clear();
      return S_OK;
    }
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text, textLength, nullptr, 0);
    if (wideLength <= 0) {
      target.clear();
      return S_OK;
    }
    CMkvWideString wide(static_cast<size_t>(wideLength), WCHAR{0});
    const int written = MultiByteToWideChar(CP_UTF8, 0, text, textLength, wide.data(), wideLength);
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    target.swap(wide);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadBytes(CMkvByteArray& target, CMkvElement& element) {
  if (!PayloadFits(element)) return E_FAIL;
  if (element.size.value == 0) {
    target.Clear();
    return S_OK;
  }
  std::vector<BYTE> bytes;
  HRESULT hr = ReadPayload(element, bytes);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  target.m_bytes.swap(bytes);  // already the array's own form: the content and a zero byte
  return S_OK;
}
